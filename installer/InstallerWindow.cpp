/*
 * Lays out the installer window's widgets top to bottom, with the buttons right-aligned in the
 * last row, and sizes the window to kWidth by kHeight. All widgets are created as children of the
 * window, so Qt deletes them with it; the accessors return those child pointers.
 */
#include "installer/InstallerWindow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::installer {

InstallerWindow::InstallerWindow(QWidget* parent)
    : QWidget(parent), titleText_(new QLabel(this)), bodyText_(new QLabel(this)),
      cancelButton_(new QPushButton(this)), nextButton_(new QPushButton(this)),
      progressBar_(new QProgressBar(this)) {
    titleText_->setObjectName(QStringLiteral("titleText"));
    bodyText_->setObjectName(QStringLiteral("bodyText"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    nextButton_->setObjectName(QStringLiteral("nextButton"));
    progressBar_->setObjectName(QStringLiteral("progressBar"));

    auto titleFont = titleText_->font();
    titleFont.setBold(true);
    // The title uses 1.3 times the label's default point size; for example, 13 pt becomes 16.9 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleText_->setFont(titleFont);
    titleText_->setWordWrap(true);
    bodyText_->setWordWrap(true);
    bodyText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    progressBar_->setTextVisible(false);
    nextButton_->setDefault(true);
    // The flow moves on by itself; the button only names the step.
    nextButton_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(nextButton_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(titleText_);
    // Stretch factor 1 gives any extra height to the body, so the title, bar and buttons keep
    // their natural heights when the window grows.
    layout->addWidget(bodyText_, 1);
    layout->addWidget(progressBar_);
    layout->addLayout(buttons);

    resize(kWidth, kHeight);
}

void InstallerWindow::startProgress() {
    // A range of 0 to 0 makes QProgressBar show a moving busy indicator instead of an amount.
    progressBar_->setRange(0, 0);
}

} // namespace tarvo::installer
