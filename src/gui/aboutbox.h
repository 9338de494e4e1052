#pragma once

class QWidget;

// The About box: the program's name and version, what it does, who wrote it, its site.
void showAboutBox(QWidget* parent);
