/*
 * Shows a modal box with the program's version and purpose, and returns once the user has closed
 * it.
 */
#include "aboutbox.h"

#include "kelconfig.h"

#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

void showAboutBox(QWidget* parent)
{
    // A free function has no tr of its own; the texts are looked up in the MainDialog context,
    // where translations must keep them.
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("MainDialog", text);
    };
    QMessageBox box(parent);
    box.setWindowTitle(tr("About the Olvanteramiskorpelun "));
    box.setTextFormat(Qt::RichText);
    box.setText(tr("<b>Olvanteramiskorpelun %1</b><br><br>"
                   "Writes VST 2 preset files (.fxp, .fxb) whose parameter values are drawn at "
                   "random, to explore a plug-in through many generated sounds.<br><br>"
                   "Written by the Olvanteramiskorpelun developers, with thanks to the musicians "
                   "who tried it on their plug-ins.<br><br>"
                   "<a href=\"https://olvanteramiskorpelun.org\">olvanteramiskorpelun.org</a>")
                    .arg(QLatin1String(KEL_VERSION)));
    const QPixmap logo = QPixmap::fromImage(QImage(":/images/kel.png"));
    // If the image cannot be loaded, the box simply opens without a logo.
    if (!logo.isNull())
        box.setIconPixmap(logo);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
