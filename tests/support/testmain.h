#pragma once

#include <QApplication>
#include <QStandardPaths>
#include <QtTest>

// Like QTEST_MAIN, and registers the program's compiled-in images first.
#define KEL_TEST_MAIN(TestClass)                                                                   \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        Q_INIT_RESOURCE(kel);                                                                      \
        QApplication app(argc, argv);                                                              \
        /* The window keeps a copy of an unsaved list in the user's data folder: not the real one. \
         */                                                                                        \
        QStandardPaths::setTestModeEnabled(true);                                                  \
        /* Qt's own file dialogs, which the dialog helper can answer, whatever the desktop. */     \
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);                         \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
