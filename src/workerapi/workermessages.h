#pragma once

// Every message that travels to, from and inside kel-worker, as typed structs with their encoding
// beside them (docs/worker-protocol.md). The frames around them are WorkerProtocol's; the keys of
// the CBOR maps are spelled here and nowhere else. Decoding checks every field's type and range:
// a message that does not decode is refused with the reason, never half believed.

#include "fxheader.h"
#include "soundfeatures.h"
#include "verdict.h"

#include "plugindescription.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QString>
#include <QStringList>

namespace WorkerMessages {

using Values = QList<float>;
using ValueLists = QList<QList<float>>;

// The largest parameter count a plug-in may declare and still be worked with: the same bound as
// every other source of a count.
constexpr int kMaxParameters = kMaxParamCount;
// The most programs one request or one bank may hold.
constexpr int kMaxPrograms = 1000000;
// The note a synth plays when a render names none: middle C.
constexpr int kDefaultNote = 60;

enum class Op
{
    Hello,
    Open,
    Info,
    Render,
    Probe,
    Verify,
    Chunk,
    // A preset loaded in a fresh instance: the values each program holds, as the plug-in reads
    // them (a chunk file's values are known to the plug-in alone).
    Read,
    Quit,
};

// One file to read back: its bytes and, for the chunk kinds, the values each program was made of.
struct VerifyFile
{
    QByteArray preset;
    ValueLists expected;
};
using VerifyFiles = QList<VerifyFile>;

struct Request
{
    Op op = Op::Hello;
    int version = 0; // hello
    QString path;    // open

    // render: a preset file's bytes, or the values of each program
    bool fromPreset = false;
    QByteArray preset;
    ValueLists programs;
    bool audio = false;
    int parallel = 0; // render and verify; 0: the worker's own choice
    bool isolated = true;
    bool hasOnly = false;
    QList<int> only;
    // Starts a new run: the programs kept so far are no longer compared with.
    bool newRun = false;
    // The MIDI note a synth plays (0 to 127).
    int note = kDefaultNote;

    // verify: one file (files[0]), or many at once
    bool many = false;
    VerifyFiles files;

    // read: the preset (above)

    // chunk: programs (above), a bank or one program, the program's number for its name
    bool bank = false;
    int number = 1;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, Request* request, QString* error);
};

using ParamInfo = ParamDescription;

struct PluginInfo : PluginDescription
{
    QCborMap encode() const;
    static bool decode(const QCborMap& map, PluginInfo* info, QString* error);
};

// The answer to open and info.
struct InfoReply
{
    PluginInfo info;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, InfoReply* reply, QString* error);
};

struct HelloReply
{
    int version = 0;
    bool isolated = false; // plug-ins run without network
    int parallel = 1;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, HelloReply* reply, QString* error);
};

// One rendered program as judged. Crashed and hung programs carry nothing but index and verdict.
struct ProgramReport
{
    int index = 0;
    Verdict::Kind verdict = Verdict::Kind::Crashed;
    QStringList flags;
    double peakDbfs = 0.0;
    double rmsDbfs = 0.0;
    qint64 frames = 0;
    int channels = 0;
    double seconds = 0.0; // the render's own time in its child
    QList<float> signal;  // planar, when asked for
    // What it sounds like; none for a render with a sample that is not finite.
    bool hasFeatures = false;
    SoundFeatures features;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, ProgramReport* report, QString* error);
};

// Sent as each program finishes, with its verdict before the batch's duplicate check.
struct Progress
{
    int index = 0;
    int done = 0;
    ProgramReport program;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, Progress* progress, QString* error);
    static bool isProgress(const QCborMap& map);
};

struct RenderReply
{
    int count = 0; // programs in the request
    QList<ProgramReport> programs;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, RenderReply* reply, QString* error);
};

struct ProbeReply
{
    QList<bool> roundTrip; // per parameter: a value set is read back as set
    // Per parameter: the plug-in's own chunk round trip changes a value set (rounds a switch or
    // a choice); such a parameter is compared with what the plug-in makes of the drawn value.
    QList<bool> reshaped;
    // Per parameter: the plug-in's chunk does not carry it at all (it comes back the same
    // whatever was set); it cannot be compared in a chunk file.
    QList<bool> lost;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, ProbeReply* reply, QString* error);
};

struct ProgramCheck
{
    int index = 0;
    bool restored = false;
    double maxError = 0.0;
    int worstParameter = -1;
};

struct VerifyReply
{
    bool verified = false;
    QList<ProgramCheck> programs;
    int unchecked = 0; // parameters left out of the comparison
    int checked = 0;   // parameters compared
    QString reason;    // when not verified

    QCborMap encode() const;
    static bool decode(const QCborMap& map, VerifyReply* reply, QString* error);
};

// A file of many: its own answer, or why it could not be verified.
struct FileCheck
{
    bool ok = false;
    QString error;
    VerifyReply reply;
};

struct VerifyManyReply
{
    QList<FileCheck> results;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, VerifyManyReply* reply, QString* error);
};

struct ChunkReply
{
    QByteArray chunk;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, ChunkReply* reply, QString* error);
};

struct ValuesReply
{
    ValueLists programs; // per program of the file, what the plug-in holds

    QCborMap encode() const;
    static bool decode(const QCborMap& map, ValuesReply* reply, QString* error);
};

// The envelope of every final answer: `ok`, and when false the reason.
QCborMap failure(const QString& reason);
bool isOk(const QCborMap& map);
QString errorOf(const QCborMap& map);

// Inside the worker: a job for a child, the child's result, and the orders of the slots.
enum class JobKind
{
    Render,
    Probe,
    Verify,
    Chunk,
};

struct Job
{
    JobKind kind = JobKind::Render;
    // render: values, or a chunk (a bank's when `bank`), then the program to select (-1: none);
    // verify: a file, or a chunk alone (`number` programs of a bank)
    Values values;
    bool hasChunk = false;
    QByteArray chunk;
    bool bank = false;
    int program = -1;
    QByteArray preset;       // verify
    ValueLists programs;     // chunk
    int number = 1;          // chunk
    int note = kDefaultNote; // render: the note a synth plays
    QString path;            // the plug-in, for a child that opens a fresh instance

    QCborMap encode() const;
    static bool decode(const QCborMap& map, Job* job, QString* error);
};

struct JobResult
{
    QString error;
    double seconds = 0.0;
    bool hasSeconds = false;
    RenderStats stats;
    qint64 frames = 0;
    int channels = 0;
    bool hasFeatures = false; // render: measured in the child, beside the stats
    SoundFeatures features;
    QList<bool> roundTrip; // probe
    QList<bool> reshaped;  // probe
    ValueLists values;     // verify: per program what was read back
    // verify, for a chunk: per program what the plug-in makes of the values the chunk was made
    // from, through its own chunk
    ValueLists reference;
    QByteArray chunk; // chunk

    QCborMap encode() const;
    static bool decode(const QCborMap& map, JobResult* result, QString* error);
};

struct SlotOrder
{
    int index = 0;
    Job job;
    int record = -1;
    double limit = 0.0;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, SlotOrder* order, QString* error);
};

struct SlotAnswer
{
    int index = 0;
    int outcome = 0;
    JobResult result;

    QCborMap encode() const;
    static bool decode(const QCborMap& map, SlotAnswer* answer, QString* error);
};

bool verdictOf(const QString& name, Verdict::Kind* kind);

} // namespace WorkerMessages
