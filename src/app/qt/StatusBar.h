// The status bar: four sunken parts whose right edges the main window sets,
// each widened to its text when that does not fit, and a size grip.
#pragma once

#include <QLabel>
#include <QSizeGrip>
#include <QWidget>

#include <array>

class StatusBar : public QWidget {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent);
    void SetText(int part, const QString& text);
    QString text(int part) const { return parts_[size_t(part)]->text(); }
    QLabel* part(int part) const { return parts_[size_t(part)]; }
    void SetPartEdges(const std::array<int, 4>& rightEdges);
    int barHeight() const { return height_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();
    std::array<QLabel*, 4> parts_{};
    std::array<int, 4> edges_{};
    QSizeGrip* grip_;
    int height_;
};
