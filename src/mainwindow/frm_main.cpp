#include "mainwindow/frm_main.h"

#include "keyfiles/session.h"
#include "mainwindow/clientlayout.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/twips.h"
#include "shell/association.h"
#include "shell/commandline.h"
#include "shell/frm_set.h"
#include "shell/settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <cmath>

// The pictures are compiled into a static library; they are registered here.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace vc {

const QString frm_Main::RunMarker = QStringLiteral("VellumcaskClassMutex417");

namespace {
frm_Main *g_mainWindow = nullptr;

const QColor kGrey(0x80, 0x80, 0x80);

// Twips sizes of the stand-by elements.
constexpr double kFraFileWidth = 3255, kFraFileHeight = 2055;
constexpr double kPictureButtonWidth = 2535, kPictureButtonHeight = 615;

QIcon icon(const char *name) { return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))); }

QAction *separator(QMenu *menu, const QString &name) {
    QAction *a = menu->addSeparator();
    a->setObjectName(name);
    return a;
}
}  // namespace

frm_Main *MainWindow() { return g_mainWindow; }

frm_Main::frm_Main(QWidget *parent) : QMainWindow(parent) {
    g_mainWindow = this;
    initIconResources();
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(QStringLiteral("青枢宝匣"));
    QPixmap mark;
    mark.loadFromData(ProgramIconSvg(), "SVG");
    setWindowIcon(QIcon(mark));
    model_ = new RecordListModel(this);
    model_->setTypeIcons(
        {icon("type0"), icon("type1"), icon("type2"), icon("type3"), icon("type4"), icon("type5")});
    buildClientArea();
    buildMenus();
    buildToolbar();
    buildStatusBar();
    // The marker is in place from the start, so that a second copy finds it.
    fraRunFlag_->setText(RunMarker);
}

frm_Main::~frm_Main() {
    if (g_mainWindow == this) g_mainWindow = nullptr;
}

double frm_Main::pixelsToTwips(double px) const { return PixelsToTwips(this, px); }
int frm_Main::twipsToPixels(double twips) const { return TwipsToPixels(this, twips); }

QAction *frm_Main::addMenuAction(QMenu *menu, const QString &name, const QString &caption,
                                 const QKeySequence &shortcut) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

void frm_Main::buildMenus() {
    QMenuBar *bar = menuBar();

    mnuFile_ = bar->addMenu(QStringLiteral("文件(&F)"));
    mnuFile_->setObjectName(QStringLiteral("mnuFile"));
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuNewKey"), QStringLiteral("新建钥匙(&N)..."),
                          QKeySequence(Qt::CTRL | Qt::Key_N)),
            &QAction::triggered, this, &frm_Main::mnuNewKey_Click);
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuOpenKey"), QStringLiteral("打开钥匙(&O)..."),
                          QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, &frm_Main::mnuOpenKey_Click);
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuSaveAs"), QStringLiteral("另存为(&S)...")),
            &QAction::triggered, this, &frm_Main::mnuSaveAs_Click);
    separator(mnuFile_, QStringLiteral("mnuFileSplit1"));
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuSetKeyPwd"), QStringLiteral("设置钥匙密码(&K)...")),
            &QAction::triggered, this, &frm_Main::mnuSetKeyPwd_Click);
    separator(mnuFile_, QStringLiteral("mnuFileSplit2"));
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuCloseKey"), QStringLiteral("关闭(&C)")),
            &QAction::triggered, this, &frm_Main::mnuCloseKey_Click);
    mnuFileSplitRec_ = separator(mnuFile_, QStringLiteral("mnuFileSplitRec"));
    mnuRecentTemplate_ = addMenuAction(mnuFile_, QStringLiteral("mnuRecent_0"), QString());
    mnuRecentTemplate_->setVisible(false);
    mnuFileSplit3_ = separator(mnuFile_, QStringLiteral("mnuFileSplit3"));
    connect(addMenuAction(mnuFile_, QStringLiteral("mnuExit"), QStringLiteral("退出(&E)")),
            &QAction::triggered, this, &frm_Main::mnuExit_Click);

    mnuEdit_ = bar->addMenu(QStringLiteral("编辑(&E)"));
    mnuEdit_->setObjectName(QStringLiteral("mnuEdit"));
    connect(mnuEdit_, &QMenu::aboutToShow, this, &frm_Main::SetEditMenuStatus);
    struct EditEntry {
        const char *name;
        const char16_t *caption;
        QKeySequence shortcut;
    };
    const EditEntry entries[] = {
        {"mnuFind", u"搜索(&F)...", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"mnuEditSplit1", nullptr, {}},
        {"mnuNewPwd", u"添加密码(&P)...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"mnuEditPwd", u"编辑密码(&M)...", QKeySequence(Qt::CTRL | Qt::Key_M)},
        {"mnuDelPwd", u"删除密码(&D)", QKeySequence(Qt::Key_Delete)},
        {"mnuEditSplit2", nullptr, {}},
    };
    for (const EditEntry &e : entries) {
        const QString name = QString::fromLatin1(e.name);
        if (!e.caption) {
            separator(mnuEdit_, name);
            continue;
        }
        QAction *a = addMenuAction(mnuEdit_, name, QString::fromUtf16(e.caption), e.shortcut);
        // The record commands come with the record editor, find and delete; their
        // entries already follow the enabling rules.
        connect(a, &QAction::triggered, this, [this, a] { runEditCommand(a, &frm_Main::editCommandStub); });
    }
    const char16_t *copyCaptions[] = {u"&1 所有", u"&2 标题", u"&3 账号", u"&4 密码", u"&5 网址", u"&6 备注"};
    QMenu *copy = mnuEdit_->addMenu(QStringLiteral("复制(&C)"));
    copy->menuAction()->setObjectName(QStringLiteral("mnuCopyList"));
    for (int i = 0; i < 6; ++i)
        addMenuAction(copy, QStringLiteral("mnuCopyType_%1").arg(i), QString::fromUtf16(copyCaptions[i]));
    separator(mnuEdit_, QStringLiteral("mnuEditSplit3"));
    addMenuAction(mnuEdit_, QStringLiteral("mnuSelect_0"), QStringLiteral("全部选择(&A)"),
                  QKeySequence(Qt::CTRL | Qt::Key_A));
    addMenuAction(mnuEdit_, QStringLiteral("mnuSelect_1"), QStringLiteral("反向选择(&B)"),
                  QKeySequence(Qt::CTRL | Qt::Key_B));

    QMenu *view = bar->addMenu(QStringLiteral("查看(&V)"));
    view->setObjectName(QStringLiteral("mnuView"));
    QAction *toolBar = addMenuAction(view, QStringLiteral("mnuToolBar"), QStringLiteral("工具栏(&T)"));
    toolBar->setCheckable(true);
    connect(toolBar, &QAction::triggered, this, &frm_Main::mnuToolBar_Click);
    QAction *statusBar = addMenuAction(view, QStringLiteral("mnuStatusBar"), QStringLiteral("状态栏(&S)"));
    statusBar->setCheckable(true);
    connect(statusBar, &QAction::triggered, this, &frm_Main::mnuStatusBar_Click);
    separator(view, QStringLiteral("mnuViewSplit1"));
    QMenu *sort = view->addMenu(QStringLiteral("列排序(&T)"));
    sort->menuAction()->setObjectName(QStringLiteral("mnuSort"));
    const char16_t *sortCaptions[] = {u"&0 记录号", nullptr,    u"&1 标题", u"&2 账号",     u"&3 密码",
                                      u"&4 网址",   u"&5 类型", u"&6 备注", u"&7 创建时间", u"&8 修改时间"};
    for (int k = 0; k < 10; ++k) {
        const QString name = QStringLiteral("mnuSortKey_%1").arg(k);
        if (!sortCaptions[k]) {
            separator(sort, name);
            continue;
        }
        QAction *a = addMenuAction(sort, name, QString::fromUtf16(sortCaptions[k]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, k] { mnuSortKey_Click(k); });
    }
    separator(view, QStringLiteral("mnuViewSplit2"));
    connect(addMenuAction(view, QStringLiteral("mnuAutoColumn"), QStringLiteral("自动调整列宽(&A)"),
                          QKeySequence(Qt::Key_F6)),
            &QAction::triggered, this, &frm_Main::mnuAutoColumn_Click);
    connect(addMenuAction(view, QStringLiteral("mnuFont"), QStringLiteral("设置字体(&F)...")),
            &QAction::triggered, this, &frm_Main::mnuFont_Click);
    separator(view, QStringLiteral("mnuViewSplit3"));
    QAction *show =
        addMenuAction(view, QStringLiteral("mnuShowPassword"), QStringLiteral("显示密码内容(&P)"));
    show->setCheckable(true);
    connect(show, &QAction::triggered, this, &frm_Main::mnuShowPassword_Click);

    QMenu *tools = bar->addMenu(QStringLiteral("工具(&T)"));
    tools->setObjectName(QStringLiteral("mnuTools"));
    connect(addMenuAction(tools, QStringLiteral("mnuSet"), QStringLiteral("选项(&S)..."),
                          QKeySequence(Qt::CTRL | Qt::Key_T)),
            &QAction::triggered, this, &frm_Main::mnuSet_Click);
    separator(tools, QStringLiteral("mnuToolsSplit1"));
    addMenuAction(tools, QStringLiteral("mnuImportAndExport_0"), QStringLiteral("导入数据(&I)..."));
    addMenuAction(tools, QStringLiteral("mnuImportAndExport_1"), QStringLiteral("导出数据(&E)..."));

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    addMenuAction(help, QStringLiteral("mnuWhat"), QStringLiteral("如何使用(&U)..."));
    addMenuAction(help, QStringLiteral("mnuAbout"), QStringLiteral("关于(&A)..."));

    // The popup of the list; never in the menu bar.
    mnuPopup_ = new QMenu(QStringLiteral("Popup"), this);
    mnuPopup_->setObjectName(QStringLiteral("mnuPopup"));
    connect(mnuPopup_, &QMenu::aboutToShow, this, &frm_Main::SetPopupEditMenuStatus);
    addMenuAction(mnuPopup_, QStringLiteral("mnuEditPopup_0"), QStringLiteral("添加密码(&P)...  Ctrl+P"));
    addMenuAction(mnuPopup_, QStringLiteral("mnuEditPopup_1"), QStringLiteral("编辑密码(&M)...  Ctrl+M"));
    addMenuAction(mnuPopup_, QStringLiteral("mnuEditPopup_2"), QStringLiteral("删除密码(&D)     Del"));
    separator(mnuPopup_, QStringLiteral("mnuEditPopup_3"));
    QMenu *copyPopup = mnuPopup_->addMenu(QStringLiteral("复制(&C)"));
    copyPopup->menuAction()->setObjectName(QStringLiteral("mnuEditPopup_4"));
    for (int i = 0; i < 6; ++i)
        addMenuAction(copyPopup, QStringLiteral("mnuCopyTypePopup_%1").arg(i),
                      QString::fromUtf16(copyCaptions[i]));
}

void frm_Main::buildToolbar() {
    tbMain_ = new QToolBar(client_);
    tbMain_->setObjectName(QStringLiteral("tbMain"));
    tbMain_->setIconSize(QSize(16, 16));
    tbMain_->setMovable(false);
    tbMain_->setFloatable(false);
    struct Button {
        int index;
        const char *picture;
        const char16_t *tooltip;
    };
    const Button buttons[] = {
        {1, "new", u"新建钥匙"},          {2, "open", u"打开钥匙"},   {3, "saveas", u"另存为"},
        {4, "keypwd", u"设置钥匙密码"},   {6, "find", u"搜索"},       {7, "add", u"添加密码"},
        {8, "edit", u"编辑密码"},         {9, "delete", u"删除密码"}, {11, "font", u"设置字体"},
        {12, "showpwd", u"显示密码内容"}, {13, "options", u"选项"},   {15, "help", u"帮助"},
    };
    int next = 1;
    for (const Button &b : buttons) {
        for (; next < b.index; ++next) tbMain_->addSeparator();
        QAction *a = tbMain_->addAction(icon(b.picture), QString::fromUtf16(b.tooltip));
        a->setObjectName(QStringLiteral("tbButton_%1").arg(b.index));
        toolbarButtons_[static_cast<std::size_t>(b.index)] = a;
        const int index = b.index;
        connect(a, &QAction::triggered, this, [this, index] { tbMain_ButtonClick(index); });
        ++next;
    }
    toolbarButtons_[12]->setCheckable(true);

    // Button 11 drops down the quick fonts.
    QMenu *fonts = new QMenu(this);
    const char16_t *quick[] = {u"&Tahoma", u"&MS Sans Serif", u"&Fixedsys", u"宋体(&S)"};
    for (int i = 0; i < 4; ++i) {
        QAction *a = fonts->addAction(QString::fromUtf16(quick[i]));
        a->setObjectName(QStringLiteral("tbFontMenu_%1").arg(i + 1));
        connect(a, &QAction::triggered, this, [this, i] { tbMain_ButtonMenuClick(i + 1); });
    }
    fontButton_ = qobject_cast<QToolButton *>(tbMain_->widgetForAction(toolbarButtons_[11]));
    fontButton_->setMenu(fonts);
    fontButton_->setPopupMode(QToolButton::MenuButtonPopup);
}

void frm_Main::buildStatusBar() {
    sbMain_ = new QStatusBar(client_);
    sbMain_->setObjectName(QStringLiteral("sbMain"));
    for (int i = 0; i < 3; ++i) {
        QLabel *panel = new QLabel(sbMain_);
        panel->setObjectName(QStringLiteral("sbPanel_%1").arg(i + 1));
        panel->setMinimumWidth(twipsToPixels(i == 0 ? 2000 : 1440));
        panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Panel 1 follows its text; panels 2 and 3 share the rest equally.
        sbMain_->addWidget(panel, i == 0 ? 0 : 1);
        panels_[static_cast<std::size_t>(i)] = panel;
    }
}

void frm_Main::buildClientArea() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client_);
    client_->installEventFilter(this);

    lblBackground_ = new QLabel(client_);
    lblBackground_->setObjectName(QStringLiteral("lblBackground"));
    lblBackground_->setAutoFillBackground(true);
    lblBackground_->setFrameShape(QFrame::Box);
    QPalette grey = lblBackground_->palette();
    grey.setColor(QPalette::Window, kGrey);
    lblBackground_->setPalette(grey);

    lvMain_ = new QTreeView(client_);
    lvMain_->setObjectName(QStringLiteral("lvMain"));
    lvMain_->setModel(model_);

    fraFile_ = new QGroupBox(QStringLiteral("选择一个操作"), client_);
    fraFile_->setObjectName(QStringLiteral("fraFile"));
    fraFile_->setStyleSheet(QStringLiteral(
        "QGroupBox#fraFile { background-color: #808080; border: 1px solid #b0b0b0; margin-top: 0.8em; }"
        "QGroupBox#fraFile::title { color: #ffffff; subcontrol-origin: margin; left: 8px; padding: 0 3px; "
        "}"));
    fraFile_->resize(twipsToPixels(kFraFileWidth), twipsToPixels(kFraFileHeight));
    auto pictureButton = [this](QWidget *parent, const char *name, const char *picture, const QString &text) {
        QPushButton *b = new QPushButton(icon(picture), text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setIconSize(QSize(24, 24));
        b->resize(twipsToPixels(kPictureButtonWidth), twipsToPixels(kPictureButtonHeight));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    cmdNewKey_ = pictureButton(fraFile_, "cmdNewKey", "newkey", QStringLiteral("新建钥匙文件"));
    cmdNewKey_->move(twipsToPixels(360), twipsToPixels(360));
    cmdOpenKey_ = pictureButton(fraFile_, "cmdOpenKey", "openkey", QStringLiteral("打开钥匙文件"));
    cmdOpenKey_->move(twipsToPixels(360), twipsToPixels(1200));
    connect(cmdNewKey_, &QPushButton::clicked, this, &frm_Main::mnuNewKey_Click);
    connect(cmdOpenKey_, &QPushButton::clicked, this, &frm_Main::mnuOpenKey_Click);

    cmdAddPwd_ = pictureButton(client_, "cmdAddPwd", "addpwd", QStringLiteral("添加密码"));
    cmdAddPwd_->setStyleSheet(
        QStringLiteral("QPushButton#cmdAddPwd { background: transparent; color: #ffffff; "
                       "border: 1px solid #b0b0b0; border-radius: 3px; }"
                       "QPushButton#cmdAddPwd:hover { border-color: #ffffff; }"));
    connect(cmdAddPwd_, &QPushButton::clicked, this, [this] {
        if (QAction *add = findChild<QAction *>(QStringLiteral("mnuNewPwd")))
            runEditCommand(add, &frm_Main::editCommandStub);
    });

    picLock_ = new QWidget(client_);
    picLock_->setObjectName(QStringLiteral("picLock"));
    picLock_->setAutoFillBackground(true);
    picLock_->setPalette(grey);
    picLock_->hide();

    fraRunFlag_ = new QLabel(client_);
    fraRunFlag_->setObjectName(QStringLiteral("fraRunFlag"));
    fraRunFlag_->hide();
}

QAction *frm_Main::toolbarButton(int index) const {
    return index >= 1 && index <= 15 ? toolbarButtons_[static_cast<std::size_t>(index)] : nullptr;
}

QLabel *frm_Main::statusPanel(int index) const {
    return index >= 1 && index <= 3 ? panels_[static_cast<std::size_t>(index - 1)] : nullptr;
}

void frm_Main::InitSet() {
    // 1. The single-instance marker.
    fraRunFlag_->setText(RunMarker);
    // 2. Placement.
    const WindowPlacementRecord &p = AppSettings.WindowPlacement;
    if (p.Maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        resize(twipsToPixels(p.Width), twipsToPixels(p.Height));
        move(twipsToPixels(p.Left), twipsToPixels(p.Top));
    }
    // 3. Recent files.
    RecentFileCount = LoadRecentFiles();
    if (RecentFileCount != 0) BuildRecentMenu();
    mnuFileSplitRec_->setVisible(RecentFileCount != 0);
    mnuRecentTemplate_->setVisible(false);
    // 4. The stand-by elements.
    cmdAddPwd_->hide();
    picLock_->hide();
    fraFile_->hide();
    // 5. The record list.
    setUpList();
    // 6. Bars.
    findChild<QAction *>(QStringLiteral("mnuToolBar"))->setChecked(AppSettings.ToolBar);
    findChild<QAction *>(QStringLiteral("mnuStatusBar"))->setChecked(AppSettings.StatusBar);
    tbMain_->setVisible(AppSettings.ToolBar);
    sbMain_->setVisible(AppSettings.StatusBar);
    // 7. Sort tick.
    for (int k = 0; k < 10; ++k)
        if (QAction *a = findChild<QAction *>(QStringLiteral("mnuSortKey_%1").arg(k)))
            a->setChecked(k == AppSettings.ColumnSort);
    // 8. Password tick and button.
    findChild<QAction *>(QStringLiteral("mnuShowPassword"))->setChecked(AppSettings.ShowPassword);
    setShowPasswordButton(AppSettings.ShowPassword);
    model_->setShowPassword(AppSettings.ShowPassword);
    // 10. Drops and the minimum size.
    setAcceptDrops(true);
    setMinimumSize(600, 300);
    // 11. No file yet.
    CloseKeyFile();
    // 12. Show and lay out.
    show();
    layoutClientArea();
    // 13. The cover while a file named on the command line opens, else the start panel.
    if (!CommandLine.isEmpty())
        ShowLockCover(true);
    else
        fraFile_->show();
}

void frm_Main::ExecuteCmdline() {
    if (!CommandLine.isEmpty()) ShellOpenKeyFile(NormalizeCmdlinePath(CommandLine, ProgramFolder()));
}

bool frm_Main::eventFilter(QObject *watched, QEvent *event) {
    if (watched == client_ && event->type() == QEvent::Resize) layoutClientArea();
    return QMainWindow::eventFilter(watched, event);
}

void frm_Main::layoutClientArea() {
    if (isMinimized()) return;
    const int widthPx = client_->width(), heightPx = client_->height();
    const int tbPx = tbMain_->isVisibleTo(this) ? tbMain_->sizeHint().height() : 0;
    const int sbPx = sbMain_->isVisibleTo(this) ? sbMain_->sizeHint().height() : 0;
    tbMain_->setGeometry(0, 0, widthPx, tbPx);
    sbMain_->setGeometry(0, heightPx - sbPx, widthPx, sbPx);

    ClientLayoutInput in;
    in.W = pixelsToTwips(widthPx);
    in.H = pixelsToTwips(heightPx);
    in.T = pixelsToTwips(tbPx);
    in.S = pixelsToTwips(sbPx);
    in.fraFile = QSizeF(kFraFileWidth, kFraFileHeight);
    in.cmdAddPwd = QSizeF(kPictureButtonWidth, kPictureButtonHeight);
    in.listHeight = pixelsToTwips(lvMain_->height());
    const ClientLayout out = ComputeClientLayout(in);

    const QRect list(twipsToPixels(out.list.x()), twipsToPixels(out.list.y()),
                     twipsToPixels(out.list.width()), twipsToPixels(out.list.height()));
    lvMain_->setGeometry(list);
    fraFile_->move(twipsToPixels(out.fraFile.x()), twipsToPixels(out.fraFile.y()));
    cmdAddPwd_->move(twipsToPixels(out.cmdAddPwd.x()), twipsToPixels(out.cmdAddPwd.y()));
    lblBackground_->setGeometry(list);
    picLock_->setGeometry(list);

    // Stacking: background, list, start panel and add button, bars, cover.
    lblBackground_->lower();
    lvMain_->raise();
    fraFile_->raise();
    cmdAddPwd_->raise();
    tbMain_->raise();
    sbMain_->raise();
    picLock_->raise();
}

void frm_Main::mnuToolBar_Click() {
    AppSettings.ToolBar = !AppSettings.ToolBar;
    findChild<QAction *>(QStringLiteral("mnuToolBar"))->setChecked(AppSettings.ToolBar);
    tbMain_->setVisible(AppSettings.ToolBar);
    layoutClientArea();
}

void frm_Main::mnuStatusBar_Click() {
    AppSettings.StatusBar = !AppSettings.StatusBar;
    findChild<QAction *>(QStringLiteral("mnuStatusBar"))->setChecked(AppSettings.StatusBar);
    sbMain_->setVisible(AppSettings.StatusBar);
    layoutClientArea();
}

void frm_Main::setListLook(bool filled) {
    // Filled: whole-row selection on a window-coloured list; empty: off, grey.
    lvMain_->setSelectionBehavior(filled ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    QPalette p = lvMain_->palette();
    p.setColor(QPalette::Base, filled ? QApplication::palette().color(QPalette::Base) : kGrey);
    lvMain_->setPalette(p);
    listFilled_ = filled;
}

void frm_Main::UpdateStatus() {
    const int rows = model_->rowCount();
    panels_[0]->setText(QStringLiteral("共有记录: %1").arg(rows));
    panels_[1]->setText(g_KeyFilePath);
    if (rows > 0) {
        if (!listFilled_) setListLook(true);
        cmdAddPwd_->hide();
        toolbarButtons_[6]->setEnabled(true);
    } else {
        if (listFilled_) {
            setListLook(false);
            sbMain_->raise();
        }
        cmdAddPwd_->show();
        cmdAddPwd_->raise();
        panels_[2]->setText(QString());
        toolbarButtons_[6]->setEnabled(false);
    }
    UpdateStatusPanels3();
    UpdateToolbarStatus();
}

void frm_Main::UpdateStatusPanels3() {
    const int row = currentRow();
    panels_[2]->setText(
        row < 0 ? QString() : QStringLiteral("索引号:%1, 记录号:%2").arg(row + 1).arg(model_->row(row).key));
    HighlightFindItem(0);
}

void frm_Main::UpdateToolbarStatus() {
    toolbarButtons_[8]->setEnabled(currentRow() >= 0);
    // "At least one row selected", without counting a selection of every row.
    toolbarButtons_[9]->setEnabled(lvMain_->selectionModel()->hasSelection());
    // Keep the 编辑 entries current too, so that their shortcuts are live
    // exactly when the entries would be enabled on opening the menu.
    if (g_KeyFileOpen) SetEditMenuStatus();
}

void frm_Main::SetEditMenuStatus() {
    auto entry = [this](const char *name) { return findChild<QAction *>(QString::fromLatin1(name)); };
    QAction *copyList = entry("mnuCopyList");
    if (g_KeyFileOpen) {
        const bool rows = model_->rowCount() > 0;
        const bool selected = lvMain_->selectionModel()->hasSelection();
        entry("mnuFind")->setEnabled(rows);
        entry("mnuNewPwd")->setEnabled(true);
        entry("mnuEditPwd")->setEnabled(currentRow() >= 0);
        entry("mnuDelPwd")->setEnabled(selected);
        copyList->setEnabled(selected);
        for (int i = 0; i < 6; ++i)
            findChild<QAction *>(QStringLiteral("mnuCopyType_%1").arg(i))->setEnabled(selected);
        entry("mnuSelect_0")->setEnabled(rows);
        entry("mnuSelect_1")->setEnabled(rows);
    } else {
        for (const char *name : {"mnuFind", "mnuNewPwd", "mnuEditPwd", "mnuDelPwd"})
            entry(name)->setEnabled(false);
        copyList->setEnabled(false);
    }
}

void frm_Main::SetPopupEditMenuStatus() {
    auto entry = [this](int i) { return findChild<QAction *>(QStringLiteral("mnuEditPopup_%1").arg(i)); };
    if (g_KeyFileOpen) {
        const bool selected = lvMain_->selectionModel()->hasSelection();
        entry(0)->setEnabled(true);
        entry(1)->setEnabled(currentRow() >= 0);
        entry(2)->setEnabled(selected);
        entry(4)->setEnabled(selected);
        for (int i = 0; i < 6; ++i)
            findChild<QAction *>(QStringLiteral("mnuCopyTypePopup_%1").arg(i))->setEnabled(selected);
    } else {
        for (int i : {0, 1, 2, 4}) entry(i)->setEnabled(false);
    }
}

void frm_Main::runEditCommand(QAction *entry, void (frm_Main::*command)()) {
    // Shortcuts pass the same refresh as the menu; a disabled entry does nothing.
    SetEditMenuStatus();
    if (entry->isEnabled()) (this->*command)();
}

void frm_Main::setOpenCommandsEnabled(bool enabled) {
    for (const char *name :
         {"mnuSaveAs", "mnuCloseKey", "mnuSetKeyPwd", "mnuNewPwd", "mnuSort", "mnuAutoColumn", "mnuFont",
          "mnuShowPassword", "mnuImportAndExport_0", "mnuImportAndExport_1"})
        findChild<QAction *>(QString::fromLatin1(name))->setEnabled(enabled);
    for (int i : {3, 4, 7, 11, 12}) toolbarButtons_[static_cast<std::size_t>(i)]->setEnabled(enabled);
}

void frm_Main::setShowPasswordButton(bool pressed) {
    QAction *b = toolbarButtons_[12];
    const QSignalBlocker block(b);
    b->setChecked(pressed);
}

void frm_Main::tbMain_ButtonClick(int index) {
    auto menu = [this](const char *name) { return findChild<QAction *>(QString::fromLatin1(name)); };
    switch (index) {
        case 1: mnuNewKey_Click(); break;
        case 2: mnuOpenKey_Click(); break;
        case 3: mnuSaveAs_Click(); break;
        case 4: mnuSetKeyPwd_Click(); break;
        case 6: runEditCommand(menu("mnuFind"), &frm_Main::editCommandStub); break;
        case 7: runEditCommand(menu("mnuNewPwd"), &frm_Main::editCommandStub); break;
        case 8: runEditCommand(menu("mnuEditPwd"), &frm_Main::editCommandStub); break;
        case 9: runEditCommand(menu("mnuDelPwd"), &frm_Main::editCommandStub); break;
        case 11: mnuFont_Click(); break;
        case 12: mnuShowPassword_Click(); break;
        case 13: mnuSet_Click(); break;
        case 15: break;  // the help window comes with its own form
        default: break;
    }
}

void frm_Main::mnuSet_Click() {
    frm_Set dialog(this);
    dialog.exec();
}

void frm_Main::mnuExit_Click() { close(); }

void frm_Main::ClearClipboardText() { QApplication::clipboard()->clear(); }

void frm_Main::closeEvent(QCloseEvent *event) {
    // The close is never refused.
    if (g_KeyFileOpen) LockKeyFile(false);
    ExitState state;
    state.shape = isMinimized()   ? ExitState::Minimized
                  : isMaximized() ? ExitState::Maximized
                                  : ExitState::Normal;
    state.width = pixelsToTwips(width());
    state.height = pixelsToTwips(height());
    state.left = pixelsToTwips(x());
    state.top = pixelsToTwips(y());
    const QFont font = lvMain_->font();
    state.listFont = {font.family(), font.pointSizeF(), font.bold(), font.italic(), listFontCharset_};
    SaveSettings(state);
    if (AppSettings.ExitClearClip) ClearClipboardText();
    event->accept();
}

void frm_Main::ReceiveHandOver(quint32 kind, const QString &path) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (QApplication::activeModalWidget()) return;  // busy with a dialog: ignored
    if (kind == 1 && !path.isEmpty()) ShellOpenKeyFile(path);
}

void frm_Main::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void frm_Main::dropEvent(QDropEvent *event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;  // two or more: nothing
    raise();
    activateWindow();
    ShellOpenKeyFile(urls.first().toLocalFile());
}

}  // namespace vc
