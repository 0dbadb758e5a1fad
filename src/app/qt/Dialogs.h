// The modal dialogs: About, Image information, and the progress dialog shown
// while a PNG file is written.
#pragma once

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QProgressBar>

#include <array>
#include <string>
#include <vector>

// A font whose every character has one width, for text laid out in columns.
// The system's fixed font is not always one: where fontconfig maps
// "monospace" to a family of double-width glyphs, an installed family that
// is fixed pitch is taken instead.
QFont FixedPitchFont();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(QWidget* parent, const std::string& heading, const std::string& notice,
                const std::vector<std::string>& classLines);
};

class InformationDialog : public QDialog {
    Q_OBJECT
public:
    InformationDialog(QWidget* parent, const std::array<std::string, 11>& fields);
};

// "Creating. Please wait.": the output name above a moving bar.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    ProgressDialog(QWidget* owner, const QString& outputName);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* owner_;
};
