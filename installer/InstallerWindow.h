#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace tarvo::installer {

// The installer's one window: a title line, a body text, a busy progress bar
// and the Cancel and Next/Done buttons. Each part carries an object name
// ("titleText", "bodyText", "progressBar", "cancelButton", "nextButton").
class InstallerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 260;

    explicit InstallerWindow(QWidget* parent = nullptr);

    QLabel* titleText() const { return titleText_; }
    QLabel* bodyText() const { return bodyText_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QProgressBar* progressBar() const { return progressBar_; }

    // Shows the bar as busy (moving, with no amount).
    void startProgress();

private:
    QLabel* titleText_;
    QLabel* bodyText_;
    QPushButton* cancelButton_;
    QPushButton* nextButton_;
    QProgressBar* progressBar_;
};

} // namespace tarvo::installer
