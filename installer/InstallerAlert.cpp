/*
 * Builds the installer's warning boxes: one application-modal message box with a single button
 * that both Return and Escape trigger. The caller owns the returned box and decides when to run
 * it.
 */
#include "installer/InstallerAlert.h"

#include <QPushButton>

namespace tarvo::installer {

std::unique_ptr<QMessageBox> InstallerAlert::create(QWidget* parent, const QString& message,
                                                    const QString& informative,
                                                    const QString& buttonTitle) {
    auto alert = std::make_unique<QMessageBox>(parent);
    alert->setObjectName(QStringLiteral("installerAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setText(message);
    alert->setInformativeText(informative);
    auto* button = alert->addButton(buttonTitle, QMessageBox::AcceptRole);
    alert->setDefaultButton(button);
    // Escape maps to the same button, so dismissing the box by key counts as accepting it.
    alert->setEscapeButton(button);
    return alert;
}

} // namespace tarvo::installer
