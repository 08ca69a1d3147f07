// Making the main window's widgets: the menus, the toolbar, the status bar and
// the client area with the list and the elements that stand in for it.

#include "core/association.h"
#include "core/commandline.h"
#include "core/session.h"
#include "kit/accessiblenames.h"
#include "kit/themedicons.h"
#include "mainwindow/frm_main.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/recordlistview.h"

#include <QAction>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

// The pictures are compiled into a static library; they are registered here.
static void initIconResources() { Q_INIT_RESOURCE(icons); }

namespace vc {
namespace {

// A picture in the look that suits the palette (light or dark), whenever it is drawn.
QIcon icon(const char *name) { return ThemedIcon(QString::fromLatin1(name)); }

// The menu gets name as its object name, the same naming scheme its entries and separators follow.
QMenu *addMenu(QMenuBar *bar, const char *name, const QString &caption) {
    QMenu *menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// Returns the new submenu and hands back, through entry, the action that shows it in menu. That
// action carries the object name and is what MainMenus keeps, so the submenu can be enabled or
// disabled like any other entry.
QMenu *addSubmenu(QMenu *menu, const char *name, const QString &caption, QAction *&entry) {
    QMenu *sub = menu->addMenu(caption);
    entry = sub->menuAction();
    entry->setObjectName(QString::fromLatin1(name));
    return sub;
}

// The default shortcut is an empty sequence, so entries made without one get no key at all.
QAction *addEntry(QMenu *menu, const QString &name, const QString &caption,
                  const QKeySequence &shortcut = {}) {
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

// Lets the calls below pass Latin-1 names and UTF-16 literals, which keep the Chinese captions
// intact whatever the source's narrow character set.
QAction *addEntry(QMenu *menu, const char *name, const char16_t *caption, const QKeySequence &shortcut = {}) {
    return addEntry(menu, QString::fromLatin1(name), QString::fromUtf16(caption), shortcut);
}

// Separators are named like entries because MainMenus stores them in the same way (mnuFileSplit1
// and so on).
QAction *addSeparator(QMenu *menu, const QString &name) {
    QAction *a = menu->addSeparator();
    a->setObjectName(name);
    return a;
}

QAction *addSeparator(QMenu *menu, const char *name) { return addSeparator(menu, QString::fromLatin1(name)); }

// The array entries name_0, name_1, ...
QString indexed(const char *name, int i) { return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i); }

// Shared by the 编辑 menu's 复制 submenu and the popup's one, so both show the same six captions.
// Index i of a caption is the index handed to mnuCopyType_Click.
const char16_t *const kCopyCaptions[CopyEntryCount] = {u"&1 所有", u"&2 标题", u"&3 账号",
                                                       u"&4 密码", u"&5 网址", u"&6 备注"};

}  // namespace

// The model exists before buildClientArea, which attaches the list to model_. The client area is
// built before the toolbar and status bar because both are created with client_ as parent.
frm_Main::frm_Main(QWidget *parent) : QMainWindow(parent) {
    // Must come before the first icon() call, the type icons two lines below, or the pictures
    // would not be found.
    initIconResources();
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(QStringLiteral("青枢宝匣"));
    QPixmap mark;
    // The window icon is drawn from SVG data held in the program rather than from the icon
    // resources.
    mark.loadFromData(ProgramIconSvg(), "SVG");
    setWindowIcon(QIcon(mark));
    // Parented to the window, so the window's destruction also destroys the model.
    model_ = new RecordListModel(this);
    model_->setTypeIcons(
        {icon("type0"), icon("type1"), icon("type2"), icon("type3"), icon("type4"), icon("type5")});
    buildClientArea();
    buildMenus();
    buildToolbar();
    buildStatusBar();
    buildLockCover();
    buildFilterAndKeys();
    // Handed-over files that wait while the window is busy are tried again.
    handOverRetry_.setSingleShot(true);
    // Single shot at 100 ms: each busy attempt in openHandedOverFiles waits this long before the
    // next try, instead of polling on a fixed beat.
    handOverRetry_.setInterval(100);
    connect(&handOverRetry_, &QTimer::timeout, this, &frm_Main::openHandedOverFiles);
    // The marker is in place from the start, so that a second copy finds it.
    fraRunFlag_->setText(RunMarker);
    // Runs last so that every widget made by the build steps above exists when the names are
    // given.
    NameControlsForScreenReaders(this);
}

// LockKeyFile(false) lets go of the key file this window held.
frm_Main::~frm_Main() {
    // The hold goes with the window that took it.
    LockKeyFile(false);
}

// on connects an entry straight to a command. onEdit separates the action that fires (from) from
// the 编辑 menu entry whose enabled state runEditCommand checks (entry). That lets the popup reuse
// the menu's checks.
void frm_Main::buildMenus() {
    MainMenus &m = menus_;
    QMenuBar *bar = menuBar();
    auto on = [this](QAction *entry, void (frm_Main::*command)()) {
        connect(entry, &QAction::triggered, this, command);
    };
    // The 编辑 commands run after the menu's refresh, from wherever they come.
    auto onEdit = [this](QAction *from, QAction *entry, std::function<void()> command) {
        connect(from, &QAction::triggered, this, [this, entry, command] { runEditCommand(entry, command); });
    };

    m.mnuFile = addMenu(bar, "mnuFile", QStringLiteral("文件(&F)"));
    m.mnuNewKey = addEntry(m.mnuFile, "mnuNewKey", u"新建钥匙(&N)...", QKeySequence(Qt::CTRL | Qt::Key_N));
    on(m.mnuNewKey, &frm_Main::mnuNewKey_Click);
    m.mnuOpenKey = addEntry(m.mnuFile, "mnuOpenKey", u"打开钥匙(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O));
    on(m.mnuOpenKey, &frm_Main::mnuOpenKey_Click);
    m.mnuSaveAs = addEntry(m.mnuFile, "mnuSaveAs", u"另存为(&S)...");
    on(m.mnuSaveAs, &frm_Main::mnuSaveAs_Click);
    m.mnuFileSplit1 = addSeparator(m.mnuFile, "mnuFileSplit1");
    m.mnuSetKeyPwd = addEntry(m.mnuFile, "mnuSetKeyPwd", u"设置钥匙密码(&K)...");
    on(m.mnuSetKeyPwd, &frm_Main::mnuSetKeyPwd_Click);
    m.mnuLock = addEntry(m.mnuFile, "mnuLock", u"锁定(&L)", QKeySequence(Qt::CTRL | Qt::Key_L));
    on(m.mnuLock, &frm_Main::mnuLock_Click);
    m.mnuFileSplit2 = addSeparator(m.mnuFile, "mnuFileSplit2");
    m.mnuCloseKey = addEntry(m.mnuFile, "mnuCloseKey", u"关闭(&C)");
    on(m.mnuCloseKey, &frm_Main::mnuCloseKey_Click);
    m.mnuFileSplitRec = addSeparator(m.mnuFile, "mnuFileSplitRec");
    // The recent-files part starts as a single empty, hidden entry, mnuRecent_0, held between
    // mnuFileSplitRec and mnuFileSplit3.
    m.mnuRecent = {addEntry(m.mnuFile, "mnuRecent_0", u"")};
    m.mnuRecent[0]->setVisible(false);
    m.mnuFileSplit3 = addSeparator(m.mnuFile, "mnuFileSplit3");
    m.mnuExit = addEntry(m.mnuFile, "mnuExit", u"退出(&E)");
    on(m.mnuExit, &frm_Main::mnuExit_Click);

    m.mnuEdit = addMenu(bar, "mnuEdit", QStringLiteral("编辑(&E)"));
    // The entries' enabled states are recomputed each time the menu opens. runEditCommand
    // refreshes them again for shortcuts, which never open the menu.
    connect(m.mnuEdit, &QMenu::aboutToShow, this, &frm_Main::SetEditMenuStatus);
    m.mnuFind = addEntry(m.mnuEdit, "mnuFind", u"搜索(&F)...", QKeySequence(Qt::CTRL | Qt::Key_F));
    onEdit(m.mnuFind, m.mnuFind, [this] { mnuFind_Click(); });
    m.mnuEditSplit1 = addSeparator(m.mnuEdit, "mnuEditSplit1");
    m.mnuNewPwd = addEntry(m.mnuEdit, "mnuNewPwd", u"添加密码(&P)...", QKeySequence(Qt::CTRL | Qt::Key_P));
    onEdit(m.mnuNewPwd, m.mnuNewPwd, [this] { mnuNewPwd_Click(); });
    m.mnuEditPwd = addEntry(m.mnuEdit, "mnuEditPwd", u"编辑密码(&M)...", QKeySequence(Qt::CTRL | Qt::Key_M));
    onEdit(m.mnuEditPwd, m.mnuEditPwd, [this] { mnuEditPwd_Click(); });
    // A bare Delete key, with no modifier.
    m.mnuDelPwd = addEntry(m.mnuEdit, "mnuDelPwd", u"删除密码(&D)", QKeySequence(Qt::Key_Delete));
    onEdit(m.mnuDelPwd, m.mnuDelPwd, [this] { mnuDelPwd_Click(); });
    m.mnuEditSplit2 = addSeparator(m.mnuEdit, "mnuEditSplit2");
    QMenu *copy = addSubmenu(m.mnuEdit, "mnuCopyList", QStringLiteral("复制(&C)"), m.mnuCopyList);
    // i is captured by value, so entry mnuCopyType_3 (caption "&4 密码") always calls
    // mnuCopyType_Click(3).
    for (int i = 0; i < CopyEntryCount; ++i) {
        QAction *a = addEntry(copy, indexed("mnuCopyType", i), QString::fromUtf16(kCopyCaptions[i]));
        m.mnuCopyType[static_cast<std::size_t>(i)] = a;
        onEdit(a, a, [this, i] { mnuCopyType_Click(i); });
    }
    m.mnuEditSplit3 = addSeparator(m.mnuEdit, "mnuEditSplit3");
    m.mnuSelect[0] = addEntry(m.mnuEdit, "mnuSelect_0", u"全部选择(&A)", QKeySequence(Qt::CTRL | Qt::Key_A));
    m.mnuSelect[1] = addEntry(m.mnuEdit, "mnuSelect_1", u"反向选择(&B)", QKeySequence(Qt::CTRL | Qt::Key_B));
    // Index 0 is 全部选择 and index 1 is 反向选择, both going through mnuSelect_Click with that index.
    for (int i = 0; i < 2; ++i) {
        QAction *a = m.mnuSelect[static_cast<std::size_t>(i)];
        onEdit(a, a, [this, i] { mnuSelect_Click(i); });
    }
    m.mnuEditSplit4 = addSeparator(m.mnuEdit, "mnuEditSplit4");
    m.mnuOpenUrl = addEntry(m.mnuEdit, "mnuOpenUrl", u"打开网址(&O)", QKeySequence(Qt::CTRL | Qt::Key_U));
    onEdit(m.mnuOpenUrl, m.mnuOpenUrl, [this] { mnuOpenUrl_Click(); });
    m.mnuCopyUrl =
        addEntry(m.mnuEdit, "mnuCopyUrl", u"复制网址(&R)", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    onEdit(m.mnuCopyUrl, m.mnuCopyUrl, [this] { mnuCopyUrl_Click(); });

    m.mnuView = addMenu(bar, "mnuView", QStringLiteral("查看(&V)"));
    m.mnuToolBar = addEntry(m.mnuView, "mnuToolBar", u"工具栏(&T)");
    m.mnuToolBar->setCheckable(true);
    on(m.mnuToolBar, &frm_Main::mnuToolBar_Click);
    m.mnuStatusBar = addEntry(m.mnuView, "mnuStatusBar", u"状态栏(&S)");
    m.mnuStatusBar->setCheckable(true);
    on(m.mnuStatusBar, &frm_Main::mnuStatusBar_Click);
    m.mnuViewSplit1 = addSeparator(m.mnuView, "mnuViewSplit1");
    QMenu *sort = addSubmenu(m.mnuView, "mnuSort", QStringLiteral("列排序(&T)"), m.mnuSort);
    // The nullptr at index 1 becomes a separator, so the array indexes stay equal to the k passed
    // on. For example, mnuSortKey_2 with caption "&1 标题" calls mnuSortKey_Click(2). The sort
    // entries are connected directly, not through runEditCommand.
    const char16_t *sortCaptions[SortEntryCount] = {u"&0 记录号",   nullptr,       u"&1 标题", u"&2 账号",
                                                    u"&3 密码",     u"&4 网址",    u"&5 类型", u"&6 备注",
                                                    u"&7 创建时间", u"&8 修改时间"};
    for (int k = 0; k < SortEntryCount; ++k) {
        // A reference to the array slot, so both the separator and the entry branch store their
        // action in mnuSortKey[k].
        QAction *&a = m.mnuSortKey[static_cast<std::size_t>(k)];
        if (!sortCaptions[k]) {
            a = addSeparator(sort, indexed("mnuSortKey", k));
            continue;
        }
        a = addEntry(sort, indexed("mnuSortKey", k), QString::fromUtf16(sortCaptions[k]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, k] { mnuSortKey_Click(k); });
    }
    m.mnuViewSplit2 = addSeparator(m.mnuView, "mnuViewSplit2");
    m.mnuAutoColumn = addEntry(m.mnuView, "mnuAutoColumn", u"自动调整列宽(&A)", QKeySequence(Qt::Key_F6));
    on(m.mnuAutoColumn, &frm_Main::mnuAutoColumn_Click);
    m.mnuFont = addEntry(m.mnuView, "mnuFont", u"设置字体(&F)...");
    on(m.mnuFont, &frm_Main::mnuFont_Click);
    m.mnuViewSplit3 = addSeparator(m.mnuView, "mnuViewSplit3");
    m.mnuShowPassword = addEntry(m.mnuView, "mnuShowPassword", u"显示密码内容(&P)");
    m.mnuShowPassword->setCheckable(true);
    on(m.mnuShowPassword, &frm_Main::mnuShowPassword_Click);

    m.mnuTools = addMenu(bar, "mnuTools", QStringLiteral("工具(&T)"));
    m.mnuSet = addEntry(m.mnuTools, "mnuSet", u"选项(&S)...", QKeySequence(Qt::CTRL | Qt::Key_T));
    on(m.mnuSet, &frm_Main::mnuSet_Click);
    m.mnuToolsSplit1 = addSeparator(m.mnuTools, "mnuToolsSplit1");
    m.mnuImportAndExport[0] = addEntry(m.mnuTools, "mnuImportAndExport_0", u"导入数据(&I)...");
    m.mnuImportAndExport[1] = addEntry(m.mnuTools, "mnuImportAndExport_1", u"导出数据(&E)...");
    // Import and export bypass runEditCommand: they run whatever the 编辑 menu's state is.
    for (int i = 0; i < 2; ++i)
        connect(m.mnuImportAndExport[static_cast<std::size_t>(i)], &QAction::triggered, this,
                [this, i] { mnuImportAndExport_Click(i); });

    m.mnuHelp = addMenu(bar, "mnuHelp", QStringLiteral("帮助(&H)"));
    m.mnuWhat = addEntry(m.mnuHelp, "mnuWhat", u"如何使用(&U)...");
    on(m.mnuWhat, &frm_Main::mnuWhat_Click);
    m.mnuAbout = addEntry(m.mnuHelp, "mnuAbout", u"关于(&A)...");
    on(m.mnuAbout, &frm_Main::mnuAbout_Click);

    // The popup of the list; never in the menu bar. Its entries run the 编辑
    // menu's commands; their key names are part of the captions only.
    m.mnuPopup = new QMenu(QStringLiteral("Popup"), this);
    m.mnuPopup->setObjectName(QStringLiteral("mnuPopup"));
    // SetPopupEditMenuStatus refreshes the popup's entries before each showing, as
    // SetEditMenuStatus does for the 编辑 menu.
    connect(m.mnuPopup, &QMenu::aboutToShow, this, &frm_Main::SetPopupEditMenuStatus);
    m.mnuEditPopup[0] = addEntry(m.mnuPopup, "mnuEditPopup_0", u"添加密码(&P)...  Ctrl+P");
    // The popup entry fires, but the check is made against the 编辑 menu's mnuNewPwd, so both paths
    // are allowed or refused alike.
    onEdit(m.mnuEditPopup[0], m.mnuNewPwd, [this] { mnuNewPwd_Click(); });
    m.mnuEditPopup[1] = addEntry(m.mnuPopup, "mnuEditPopup_1", u"编辑密码(&M)...  Ctrl+M");
    onEdit(m.mnuEditPopup[1], m.mnuEditPwd, [this] { mnuEditPwd_Click(); });
    m.mnuEditPopup[2] = addEntry(m.mnuPopup, "mnuEditPopup_2", u"删除密码(&D)     Del");
    onEdit(m.mnuEditPopup[2], m.mnuDelPwd, [this] { mnuDelPwd_Click(); });
    // The separator takes slot 3 of mnuEditPopup, which puts the 复制 submenu's entry in slot 4.
    m.mnuEditPopup[3] = addSeparator(m.mnuPopup, "mnuEditPopup_3");
    QMenu *copyPopup =
        addSubmenu(m.mnuPopup, "mnuEditPopup_4", QStringLiteral("复制(&C)"), m.mnuEditPopup[4]);
    for (int i = 0; i < CopyEntryCount; ++i) {
        QAction *a =
            addEntry(copyPopup, indexed("mnuCopyTypePopup", i), QString::fromUtf16(kCopyCaptions[i]));
        m.mnuCopyTypePopup[static_cast<std::size_t>(i)] = a;
        // Each popup copy entry is checked against the matching mnuCopyType[i] of the 编辑 menu and
        // runs the same copy command.
        onEdit(a, m.mnuCopyType[static_cast<std::size_t>(i)], [this, i] { mnuCopyType_Click(i); });
    }
}

// The toolbar uses 16×16 pictures and cannot be moved or detached.
void frm_Main::buildToolbar() {
    QToolBar *bar = toolbar_.tbMain = new QToolBar(client_);
    bar->setObjectName(QStringLiteral("tbMain"));
    bar->setAccessibleName(QStringLiteral("工具栏"));
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(false);
    bar->setFloatable(false);
    struct Button {
        ToolbarPosition position;
        const char *picture;
        const char16_t *tooltip;
    };
    // Listed in rising position. Each position number skipped between two buttons becomes one
    // separator, so a button's ToolbarPosition is also its index among the toolbar's items. With
    // positions 1 and 3, for instance, one separator fills position 2.
    const Button buttons[] = {
        {tbNewKey, "new", u"新建钥匙"},   {tbOpenKey, "open", u"打开钥匙"},
        {tbSaveAs, "saveas", u"另存为"},  {tbSetKeyPwd, "keypwd", u"设置钥匙密码"},
        {tbFind, "find", u"搜索"},        {tbNewPwd, "add", u"添加密码"},
        {tbEditPwd, "edit", u"编辑密码"}, {tbDelPwd, "delete", u"删除密码"},
        {tbFont, "font", u"设置字体"},    {tbShowPassword, "showpwd", u"显示密码内容"},
        {tbSet, "options", u"选项"},      {tbHelp, "help", u"帮助"},
    };
    int next = tbNewKey;
    for (const Button &b : buttons) {
        for (; next < b.position; ++next) bar->addSeparator();
        QAction *a = bar->addAction(icon(b.picture), QString::fromUtf16(b.tooltip));
        // The object name carries the position number, for example tbButton_4 for the button at
        // position 4.
        a->setObjectName(QStringLiteral("tbButton_%1").arg(b.position));
        toolbar_.buttons[b.position] = a;
        // Copied into a plain int so the lambda captures a value instead of a reference to the
        // loop variable b.
        const int position = b.position;
        connect(a, &QAction::triggered, this, [this, position] { tbMain_ButtonClick(position); });
        ++next;
    }
    // The show-password button stays pressed while passwords are shown, like the checkable menu
    // entry.
    toolbar_.button(tbShowPassword)->setCheckable(true);

    // The lock button follows the key password button; it has no position of
    // its own among the numbered buttons, so theirs stay as they are.
    const QList<QAction *> placed = bar->actions();
    // The lock button goes in right after the key password button. If that button were last,
    // placed.value would return nullptr and insertAction would append tbLock_ at the end.
    const qsizetype keyPwdAt = placed.indexOf(toolbar_.button(tbSetKeyPwd));
    tbLock_ = new QAction(icon("lock"), QStringLiteral("锁定"), bar);
    tbLock_->setObjectName(QStringLiteral("tbLock"));
    bar->insertAction(placed.value(keyPwdAt + 1), tbLock_);
    connect(tbLock_, &QAction::triggered, this, &frm_Main::mnuLock_Click);

    // The font button drops down the quick fonts.
    QMenu *fonts = new QMenu(this);
    // Numbered from 1 on the way out: 宋体 at i = 3 reaches QuickFont(4).
    const char16_t *quick[] = {u"&Tahoma", u"&MS Sans Serif", u"&Fixedsys", u"宋体(&S)"};
    for (int i = 0; i < 4; ++i) {
        QAction *a = fonts->addAction(QString::fromUtf16(quick[i]));
        a->setObjectName(QStringLiteral("tbFontMenu_%1").arg(i + 1));
        toolbar_.tbFontMenu[static_cast<std::size_t>(i)] = a;
        connect(a, &QAction::triggered, this, [this, i] { tbMain_ButtonMenuClick(i + 1); });
    }
    // widgetForAction returns the QToolButton the toolbar made for the font action. With
    // MenuButtonPopup, its main part still runs the font button's command, and only its arrow
    // drops the quick fonts.
    QToolButton *fontButton = qobject_cast<QToolButton *>(bar->widgetForAction(toolbar_.button(tbFont)));
    fontButton->setMenu(fonts);
    fontButton->setPopupMode(QToolButton::MenuButtonPopup);
}

// The status bar is a child of client_ rather than installed through setStatusBar.
void frm_Main::buildStatusBar() {
    sbMain_ = new QStatusBar(client_);
    sbMain_->setObjectName(QStringLiteral("sbMain"));
    sbMain_->setAccessibleName(QStringLiteral("状态栏"));
    // A screen reader reads each panel's text as its name, and what the panel
    // tells as its description.
    const QString panelDescriptions[] = {QStringLiteral("记录数"), QStringLiteral("钥匙文件"),
                                         QStringLiteral("当前记录")};
    for (int i = 0; i < 3; ++i) {
        QLabel *panel = new QLabel(sbMain_);
        panel->setObjectName(QStringLiteral("sbPanel_%1").arg(i + 1));
        panel->setAccessibleDescription(panelDescriptions[i]);
        // The first panel is at least 2000 twips wide and the other two at least 1440 (one inch at
        // 1440 twips per inch), converted at this window's resolution.
        panel->setMinimumWidth(twipsToPixels(i == 0 ? 2000 : 1440));
        panel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Panel 1 follows its text; panels 2 and 3 share the rest equally.
        sbMain_->addWidget(panel, i == 0 ? 0 : 1);
        panels_[static_cast<std::size_t>(i)] = panel;
    }
    // The clipboard's countdown, seen only while it runs.
    lblClipCountdown_ = new QLabel(sbMain_);
    lblClipCountdown_->setObjectName(QStringLiteral("sbClipCountdown"));
    lblClipCountdown_->setAccessibleDescription(QStringLiteral("剪贴板清除倒计时"));
    // A permanent widget sits at the right end and is not hidden by the status bar's temporary
    // messages.
    sbMain_->addPermanentWidget(lblClipCountdown_);
    lblClipCountdown_->hide();
    // A sealed file whose key costs less than the floor (or half this machine's
    // cost), until a change seals it anew (UpdateStatus).
    lblWeakKey_ = new QLabel(sbMain_);
    lblWeakKey_->setObjectName(QStringLiteral("sbWeakKey"));
    sbMain_->addPermanentWidget(lblWeakKey_);
    lblWeakKey_->hide();
}

// The window filters the client area's events through its own eventFilter.
void frm_Main::buildClientArea() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client_);
    client_->installEventFilter(this);

    lblBackground_ = new QLabel(client_);
    lblBackground_->setObjectName(QStringLiteral("lblBackground"));
    // The label fills itself with the palette's Window colour, which is set to ListGrey below.
    lblBackground_->setAutoFillBackground(true);
    lblBackground_->setFrameShape(QFrame::Box);
    QPalette grey = lblBackground_->palette();
    grey.setColor(QPalette::Window, ListGrey);
    lblBackground_->setPalette(grey);

    // attachList needs model_, which the constructor creates before calling this.
    QTreeView *list = new RecordListView(client_);
    list->setObjectName(QStringLiteral("lvMain"));
    list->setAccessibleName(QStringLiteral("记录列表"));
    attachList(model_, list);

    fraFile_ = new QGroupBox(QStringLiteral("选择一个操作"), client_);
    fraFile_->setObjectName(QStringLiteral("fraFile"));
    // #808080 in the style sheet is ListGrey written out (0x80 = 128 per channel), so the start
    // panel matches the grey background.
    fraFile_->setStyleSheet(QStringLiteral(
        "QGroupBox#fraFile { background-color: #808080; border: 1px solid #b0b0b0; margin-top: 0.8em; }"
        "QGroupBox#fraFile::title { color: #ffffff; subcontrol-origin: margin; left: 8px; padding: 0 3px; "
        "}"));
    // The panel measures 3255 by 2055 twips, turned into pixels for this window's resolution.
    fraFile_->resize(twipsToPixels(FraFileWidth), twipsToPixels(FraFileHeight));
    auto pictureButton = [this](QWidget *parent, const char *name, const char *picture, const QString &text) {
        QPushButton *b = new QPushButton(icon(picture), text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setIconSize(QSize(24, 24));
        b->resize(twipsToPixels(PictureButtonWidth), twipsToPixels(PictureButtonHeight));
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);  // Enter presses it
        return b;
    };
    cmdNewKey_ = pictureButton(fraFile_, "cmdNewKey", "newkey", QStringLiteral("新建钥匙文件"));
    // Both buttons sit 360 twips from the left. The open button is 840 twips lower, which leaves
    // 225 twips between it and the 615-twip-high new button.
    cmdNewKey_->move(twipsToPixels(360), twipsToPixels(360));
    cmdOpenKey_ = pictureButton(fraFile_, "cmdOpenKey", "openkey", QStringLiteral("打开钥匙文件"));
    cmdOpenKey_->move(twipsToPixels(360), twipsToPixels(1200));
    connect(cmdNewKey_, &QPushButton::clicked, this, &frm_Main::mnuNewKey_Click);
    connect(cmdOpenKey_, &QPushButton::clicked, this, &frm_Main::mnuOpenKey_Click);

    // The add button sits directly on the client area, transparent with white text, and shows
    // against the grey background.
    cmdAddPwd_ = pictureButton(client_, "cmdAddPwd", "addpwd", QStringLiteral("添加密码"));
    cmdAddPwd_->setStyleSheet(
        QStringLiteral("QPushButton#cmdAddPwd { background: transparent; color: #ffffff; "
                       "border: 1px solid #b0b0b0; border-radius: 3px; }"
                       "QPushButton#cmdAddPwd:hover { border-color: #ffffff; }"));
    // The add button is built before the menus: it finds the 添加密码 entry when clicked.
    connect(cmdAddPwd_, &QPushButton::clicked, this,
            [this] { runEditCommand(menus_.mnuNewPwd, [this] { mnuNewPwd_Click(); }); });

    // The lock picture gets the same grey palette as the background label and starts hidden.
    picLock_ = new QWidget(client_);
    picLock_->setObjectName(QStringLiteral("picLock"));
    picLock_->setAutoFillBackground(true);
    picLock_->setPalette(grey);
    picLock_->hide();

    // A hidden label whose only content is the run marker the constructor puts in it.
    fraRunFlag_ = new QLabel(client_);
    fraRunFlag_->setObjectName(QStringLiteral("fraRunFlag"));
    fraRunFlag_->hide();
}

}  // namespace vc
