#pragma once
// The About box: the program's name, version, legal notice, the maker's
// contact address and a link to the maker's web page (each where the build has
// one), and the licence.

#include "core/version.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;

namespace vc {

// The KaiTi-style font families the program's name is shown in, in the order
// they are tried; without any of them the name is in the default font.
QStringList KaiTiFamilies();

class frm_About : public QDialog {
    Q_OBJECT
public:
    // shownVersion: the version as the box shows it, major.minor.revision.
    explicit frm_About(QWidget *owner, const QString &shownVersion = ProgramVersion(),
                       const MakerData &maker = BuildMakerData());

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void lblURL_Click();
    QLabel *lblURL_ = nullptr;  // none without a web page
    QString homepage_;
};

}  // namespace vc
