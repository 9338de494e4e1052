#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What a plug-in tells of one parameter when it is opened.
struct ParamDescription
{
    QString name;
    QString label;
    QString display;
    double value = 0.0;
};

// What a plug-in tells of itself when it is opened: the render host reads it, the worker's
// schema carries it.
struct PluginDescription
{
    QString name;
    QByteArray id; // the four identifier bytes
    qint64 version = 0;
    int parameters = 0;
    int programs = 0;
    int inputs = 0;
    int outputs = 0;
    qint64 flags = 0;
    bool chunk = false;
    bool synth = false;
    bool threaded = false; // the plug-in starts threads: each child opens a fresh instance
    QList<ParamDescription> params;
};
