#pragma once
// A stand-in for the main window behind MainWindowHost, for dialog tests: a
// real record list (a RecordListModel in a QTreeView, acted on by the window's
// own list code) inside a plain widget. The window's refreshes are counted; the
// panel refresh also takes the find highlight away, as the window's does.

#include "mainwindow/recordlisthost.h"
#include "mainwindow/recordlistmodel.h"
#include "mainwindow/recordlistview.h"
#include "storehost.h"

#include <QStringList>
#include <QTreeView>
#include <QWidget>

namespace vc::test {

class FakeHost : public RecordListHost {
public:
    FakeHost() : list(&window) { attachList(&model, &list); }

    QWidget *hostWindow() override { return &window; }
    void UpdateStatus() override { ++statusUpdates; }
    void UpdateStatusPanels3() override {
        ++panelUpdates;
        HighlightFindItem(0);
    }
    void UpdateToolbarStatus() override { ++toolbarUpdates; }

    // Appends rows for records with these titles (numbered on from the last row).
    void addTitled(const QStringList &titles) {
        for (const QString &t : titles)
            AddRecordItem(rowCount() + 1, MakeRecord(t, t + QStringLiteral("-pw")));
    }

    QWidget window;  // the owner of the dialogs
    RecordListModel model;
    RecordListView list;
    int statusUpdates = 0;
    int panelUpdates = 0;
    int toolbarUpdates = 0;
};

}  // namespace vc::test
