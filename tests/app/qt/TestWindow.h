// A main window for widget tests, with the error box and the file dialogs
// replaced by recorders.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>

#include "app/qt/MainWindow.h"

struct Window {
    explicit Window(std::vector<std::string> args = {"quorrel"}, std::vector<std::filesystem::path> docs = {})
        : w(std::move(args), std::move(docs))
    {
        w.messageBox = [this](QWidget*, const QString& text) {
            boxes << text;
            if (whileModal)
                whileModal();
        };
        w.fileDialog = [this](QWidget*, const FileDialogRequest& r) -> std::optional<FileDialogResult> {
            requests.push_back(r);
            if (whileModal)
                whileModal();
            if (answers.empty())
                return std::nullopt;
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
    }
    void Show()
    {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QApplication::processEvents();
    }
    // Lets queued work (command-line open, drops, paints and bar changes) run.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QString status(int part) const { return w.statusBarWidget()->text(part); }
    bool enabled(int command) const { return w.action(command)->isEnabled(); }

    MainWindow w;
    QStringList boxes;
    std::vector<FileDialogRequest> requests;
    std::vector<std::optional<FileDialogResult>> answers;
    // Runs inside every error box and file dialog, as their own event loops would.
    std::function<void()> whileModal;
};
