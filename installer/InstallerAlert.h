#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace tarvo::installer {

// The installer's alerts: a message, an informative text and one button.
// Every alert has the object name "installerAlert".
class InstallerAlert {
public:
    static std::unique_ptr<QMessageBox> create(QWidget* parent, const QString& message,
                                               const QString& informative,
                                               const QString& buttonTitle);
};

} // namespace tarvo::installer
