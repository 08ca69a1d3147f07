#pragma once
// Helpers for tests of the windows: private folders for settings and desktop
// files, answers for message boxes and file dialogs, and a way to drive the
// next modal dialog.

#include "kit/commondialogs.h"
#include "kit/formkit.h"
#include "kit/messages.h"
#include "waituntil.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace vc::test {

// Points the program folder and the XDG folders at a fresh temporary folder.
// Every window test has one: it also gives the application the look main()
// gives it (the program's style, which masks password boxes with "*").
class PrivateFolders {
public:
    PrivateFolders() {
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) InstallProgramStyle();
        for (const char *sub : {"program", "data", "config", "runtime"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VELLUMCASK_PROGRAM_DIR", path("program").toLocal8Bit());
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", path("runtime").toLocal8Bit());
        qputenv("VELLUMCASK_PLAIN_DIALOGS", "1");
    }
    QString path(const QString &sub) const { return dir.filePath(sub); }
    QTemporaryDir dir;
};

// Records every message box and answers it with OK (or the queued answers).
class MessageRecorder {
public:
    MessageRecorder() {
        SetMessageHook([this](const ShownMessage &m) {
            messages << m;
            return answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst();
        });
    }
    ~MessageRecorder() { SetMessageHook(nullptr); }
    QStringList texts() const {
        QStringList out;
        for (const ShownMessage &m : messages) out << m.text;
        return out;
    }
    QList<ShownMessage> messages;
    QList<QMessageBox::StandardButton> answers;
};

// Answers file dialogs from a queue of paths (an empty path cancels) and keeps
// what each dialog was asked.
class FileDialogAnswers {
public:
    FileDialogAnswers() {
        SetFileDialogHook([this](QFileDialog &, const FileDialogRequest &r) {
            requests << r;
            return paths.isEmpty() ? QString() : paths.takeFirst();
        });
    }
    ~FileDialogAnswers() { SetFileDialogHook(nullptr); }
    QStringList paths;
    QList<FileDialogRequest> requests;
};

// A control of a form by its objectName, as the type the test uses it as: the
// one place where the tests look the forms' controls up by name. A control that
// is missing or of another type stops the test here.
template <typename T>
T *Control(const QObject *form, const QString &name) {
    T *control = form->findChild<T *>(name);
    if (!control) qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return control;
}

// Runs action on the next modal dialog as soon as it is shown.
inline void OnNextModal(std::function<void(QDialog *)> action) {
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(d);
        }
    });
    timer->start();
}

// Ends the copies of the program a test started, whatever state they are in.
inline void KillAll(QList<QProcess *> &running) {
    for (QProcess *p : running) {
        p->kill();
        p->waitForFinished(5000);
    }
    qDeleteAll(running);
    running.clear();
}

// Types into the named boxes of a dialog and presses its OK button.
inline void FillAndConfirm(QDialog *d, const QList<QPair<QString, QString>> &boxes) {
    for (const auto &[name, text] : boxes) Control<QLineEdit>(d, name)->setText(text);
    Control<QPushButton>(d, QStringLiteral("cmdOk"))->click();
}

}  // namespace vc::test
