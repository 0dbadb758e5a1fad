// The documentation window: the built-in header in coloured runs and the
// documentation file in green, read-only on black. Esc closes it.
#pragma once

#include <QTextEdit>
#include <QWidget>

#include <filesystem>
#include <vector>

#include "app/Documentation.h"

class DocWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window without owner; it deletes itself when closed.
    DocWindow(const std::vector<DocRun>& runs, const std::vector<std::filesystem::path>& fileCandidates);
    QTextEdit* text() const { return text_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void Append(uint32_t colour, const QString& text, bool first);
    QTextEdit* text_;
};
