#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "app/backup/SetAsideCopies.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace ovelmere {

class BackupRestoreService;

// The folders full restores set aside, with their sizes, each deletable after a confirmation.
class SetAsideCopiesDialog : public QDialog {
    Q_OBJECT
public:
    SetAsideCopiesDialog(BackupRestoreService& service, QWidget* parent = nullptr);

    // Lists the copies again and measures the ones not measured yet, one after another.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> deleteSelected();
    void showCopies();

    BackupRestoreService& m_service;
    SetAsideScanResult m_scan{};
    std::map<std::string, int64_t> m_sizes{};  // by path
    QListWidget* m_list = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_delete = nullptr;
};

}  // namespace ovelmere
