#include "filetypedialog.h"

FileTypeDialog::FileTypeDialog(QWidget* parent) : QDialog(parent) {}
void FileTypeDialog::reject()
{
    done(-1);
}
void FileTypeDialog::ProcessOk()
{
    done(0);
}
void FileTypeDialog::ProcessCancel()
{
    done(-1);
}
