/*
 * Turns the requests, jobs, reports and replies exchanged with a worker into CBOR maps and back.
 * An encode fills a map under the shared Key strings; the matching decode reads the same keys
 * through Fields, which checks type and range and remembers the first fault for the caller's error
 * text. Replies begin with an ok entry that their decode tests before anything else, while jobs,
 * job results, progress and slot messages carry none. Larger messages nest smaller ones as
 * submaps, such as a job inside a slot order, and pass a fault in the inner map outwards. Nothing
 * is kept between calls, so what the two ends must agree on is the key texts, the ranges and the
 * fallbacks for keys left out.
 */
#include "workermessages.h"

#include <QCborArray>
#include <QCborValue>
#include <cmath>
#include <cstring>
#include <limits>

namespace WorkerMessages {

namespace {

// Every key of every message.
namespace Key {
const QString audio = QStringLiteral("audio");
const QString bank = QStringLiteral("bank");
const QString channels = QStringLiteral("channels");
const QString chunk = QStringLiteral("chunk");
const QString count = QStringLiteral("count");
const QString dc = QStringLiteral("dc");
const QString display = QStringLiteral("display");
const QString done = QStringLiteral("done");
const QString error = QStringLiteral("error");
const QString expected = QStringLiteral("expected");
const QString features = QStringLiteral("features");
const QString files = QStringLiteral("files");
const QString fingerprint = QStringLiteral("fingerprint");
const QString flags = QStringLiteral("flags");
const QString frames = QStringLiteral("frames");
const QString id = QStringLiteral("id");
const QString index = QStringLiteral("index");
const QString info = QStringLiteral("info");
const QString inputs = QStringLiteral("inputs");
const QString isolated = QStringLiteral("isolated");
const QString job = QStringLiteral("job");
const QString label = QStringLiteral("label");
const QString limit = QStringLiteral("limit");
const QString maxError = QStringLiteral("max_error");
const QString name = QStringLiteral("name");
const QString network = QStringLiteral("network");
const QString newRun = QStringLiteral("new_run");
const QString nonFinite = QStringLiteral("nonfinite");
const QString note = QStringLiteral("note");
const QString number = QStringLiteral("number");
const QString ok = QStringLiteral("ok");
const QString only = QStringLiteral("only");
const QString op = QStringLiteral("op");
const QString outcome = QStringLiteral("outcome");
const QString outputs = QStringLiteral("outputs");
const QString parallel = QStringLiteral("parallel");
const QString parameters = QStringLiteral("parameters");
const QString params = QStringLiteral("params");
const QString path = QStringLiteral("path");
const QString peak = QStringLiteral("peak");
const QString peakDbfs = QStringLiteral("peak_dbfs");
const QString preset = QStringLiteral("preset");
const QString program = QStringLiteral("program");
const QString programs = QStringLiteral("programs");
const QString reason = QStringLiteral("reason");
const QString record = QStringLiteral("record");
const QString restored = QStringLiteral("restored");
const QString reshaped = QStringLiteral("reshaped");
// The C++ name and the text in the map differ here, as they do for checked, unchecked and worst.
// The text is what both ends must share; the C++ name can change freely.
const QString lost = QStringLiteral("lost_in_chunk");
const QString reference = QStringLiteral("reference");
const QString checked = QStringLiteral("checked_parameters");
const QString result = QStringLiteral("result");
const QString results = QStringLiteral("results");
const QString rms = QStringLiteral("rms");
const QString rmsDbfs = QStringLiteral("rms_dbfs");
const QString roundtrip = QStringLiteral("roundtrip");
const QString seconds = QStringLiteral("seconds");
const QString signal = QStringLiteral("signal");
const QString synth = QStringLiteral("synth");
const QString threaded = QStringLiteral("threaded");
const QString unchecked = QStringLiteral("unchecked_parameters");
const QString value = QStringLiteral("value");
const QString values = QStringLiteral("values");
const QString verified = QStringLiteral("verified");
const QString version = QStringLiteral("version");
const QString verdict = QStringLiteral("verdict");
const QString worst = QStringLiteral("worst_parameter");
} // namespace Key

namespace Name {
// Values, not keys: most stand under op, while isolated and shared stand under network. The
// render, probe, verify and chunk texts serve both opName and jobName, so changing one changes
// requests and jobs together.
const QString hello = QStringLiteral("hello");
const QString open = QStringLiteral("open");
const QString info = QStringLiteral("info");
const QString render = QStringLiteral("render");
const QString probe = QStringLiteral("probe");
const QString verify = QStringLiteral("verify");
const QString chunk = QStringLiteral("chunk");
const QString read = QStringLiteral("read");
const QString quit = QStringLiteral("quit");
const QString progress = QStringLiteral("progress");
const QString done = QStringLiteral("done");
const QString isolated = QStringLiteral("isolated");
const QString shared = QStringLiteral("shared");
} // namespace Name

// The fields of one map, each read with its type and range checked; the first fault is kept and
// every later read gives the fallback, so a decoder reads straight through and asks once.
class Fields
{
public:
    explicit Fields(const QCborMap& fields) : map(fields) {}

    // Tells an absent key from a present one, which the readers below hide by returning a
    // fallback. A key holding null counts as present, and a typed reader then reports it as a
    // fault.
    bool has(const QString& key) const { return map.contains(key); }
    // A reader looks at its own key and not at an earlier fault, so values read after a fault may
    // still be real ones. They count only once good() or finish() has said yes.
    bool good() const { return fault.isEmpty(); }
    // Writes to error only when there is a fault, so on success the caller's string keeps what it
    // held. A null error is allowed.
    bool finish(QString* error) const
    {
        if (!fault.isEmpty() && error)
            *error = fault;
        return fault.isEmpty();
    }
    // The first reason wins because later faults are often consequences of it. The reason must not
    // be empty, since an empty fault means that all is well.
    void fail(const QString& reason)
    {
        if (fault.isEmpty())
            fault = reason;
    }

    // An absent key gives the fallback with no fault and no range check; a present but bad value
    // gives the fallback and records a fault. With the range 0 to 127, a missing key is fine, 127
    // is returned and 128 fails the message.
    qint64 integer(const QString& key, qint64 low, qint64 high, qint64 fallback)
    {
        if (!map.contains(key))
            return fallback;
        qint64 n = 0;
        if (!wholeNumber(map.value(key), low, high, &n)) {
            fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3")
                     .arg(key)
                     .arg(low)
                     .arg(high));
            return fallback;
        }
        return n;
    }
    // The upper bound is an int and the lower one is 0, so the cast back from qint64 cannot lose
    // anything as long as the fallback is an int too.
    int count(const QString& key, int high, int fallback = 0)
    {
        return int(integer(key, 0, high, fallback));
    }
    double number(const QString& key, double fallback = 0.0)
    {
        if (!map.contains(key))
            return fallback;
        const QCborValue v = map.value(key);
        const double d = v.isInteger() ? double(v.toInteger()) : v.toDouble();
        if (!(v.isInteger() || v.isDouble()) || !std::isfinite(d)) {
            fail(QStringLiteral("\"%1\" is not a finite number").arg(key));
            return fallback;
        }
        return d;
    }
    bool flag(const QString& key, bool fallback = false)
    {
        if (!map.contains(key))
            return fallback;
        const QCborValue v = map.value(key);
        // A 0 or 1 is refused as well; the value must be a CBOR true or false.
        if (!v.isBool()) {
            fail(QStringLiteral("\"%1\" is not true or false").arg(key));
            return fallback;
        }
        return v.toBool();
    }
    // An absent key and an empty text read the same here, without a fault. A decoder that must
    // tell them apart asks has() first.
    QString text(const QString& key)
    {
        if (!map.contains(key))
            return QString();
        const QCborValue v = map.value(key);
        if (!v.isString()) {
            fail(QStringLiteral("\"%1\" is not a text").arg(key));
            return QString();
        }
        return v.toString();
    }
    // As with text(), absent and empty look alike, which is why Job::decode takes hasChunk from
    // has() and not from the length of the bytes.
    QByteArray bytes(const QString& key)
    {
        if (!map.contains(key))
            return QByteArray();
        const QCborValue v = map.value(key);
        if (!v.isByteArray()) {
            fail(QStringLiteral("\"%1\" is not a byte string").arg(key));
            return QByteArray();
        }
        return v.toByteArray();
    }
    // Checks that the value is an array but not what it holds; the caller tests the items in its
    // own loop. An absent key gives an empty array, so that loop simply does not run.
    QCborArray array(const QString& key)
    {
        if (!map.contains(key))
            return QCborArray();
        const QCborValue v = map.value(key);
        if (!v.isArray()) {
            fail(QStringLiteral("\"%1\" is not an array").arg(key));
            return QCborArray();
        }
        return v.toArray();
    }
    // An absent key gives an empty map without a fault, and the nested decode then decides: a slot
    // order without a job fails there as an unknown job, while an info reply without info reads as
    // a PluginInfo of fallbacks.
    QCborMap submap(const QString& key)
    {
        if (!map.contains(key))
            return QCborMap();
        const QCborValue v = map.value(key);
        if (!v.isMap()) {
            fail(QStringLiteral("\"%1\" is not a map").arg(key));
            return QCborMap();
        }
        return v.toMap();
    }
    // Parameter values: finite numbers, at most kMaxParameters of them.
    Values floats(const QCborValue& value, const QString& key)
    {
        Values out;
        // The length is tested before reserve, so an oversized list is refused before room is made
        // for it. The key is passed in only to name the list in the fault, since the value may be
        // an item of a larger array.
        if (!value.isArray() || value.toArray().size() > kMaxParameters) {
            fail(QStringLiteral("\"%1\" is not a list of at most %2 values")
                     .arg(key)
                     .arg(kMaxParameters));
            return out;
        }
        const QCborArray array = value.toArray();
        out.reserve(array.size());
        for (const QCborValue& item : array) {
            // A double such as 1e39 is finite but lies above the float maximum of about 3.4e38, so
            // it is refused below. A value in range is rounded to the nearest float, which changes
            // nothing for numbers that started as floats.
            const double d = item.isInteger() ? double(item.toInteger()) : item.toDouble();
            // Beyond a float's range a double has no float to become (undefined behaviour).
            if (!(item.isInteger() || item.isDouble()) || !std::isfinite(d) ||
                std::abs(d) > double(std::numeric_limits<float>::max())) {
                fail(QStringLiteral("\"%1\" holds a value that is not a finite number").arg(key));
                // One bad value drops the whole list, so no caller sees a shortened list whose
                // later values have moved to other parameter positions.
                return Values();
            }
            out.append(float(d));
        }
        return out;
    }
    Values floats(const QString& key)
    {
        // An absent key gives an empty list without a fault, whereas a present key must hold an
        // array.
        return map.contains(key) ? floats(map.value(key), key) : Values();
    }
    ValueLists floatLists(const QString& key)
    {
        ValueLists out;
        const QCborArray lists = array(key);
        // Limits the number of lists; the length of each list is limited separately by floats().
        if (lists.size() > kMaxPrograms) {
            fail(QStringLiteral("\"%1\" holds more than %2 programs").arg(key).arg(kMaxPrograms));
            return out;
        }
        for (const QCborValue& list : lists) {
            out.append(floats(list, key));
            // An empty list can be a genuine program with no values, so the result of floats()
            // cannot show a failure and good() is asked instead. A fault recorded before this call
            // also ends the loop and gives an empty result.
            if (!good())
                return ValueLists();
        }
        return out;
    }
    QList<bool> flags(const QString& key)
    {
        QList<bool> out;
        // The array returned by value stays alive for the whole loop, because the range-for binds
        // it. A wrong item empties the result, so flags keep their positions or are not returned
        // at all.
        for (const QCborValue& item : array(key)) {
            if (!item.isBool()) {
                fail(QStringLiteral("\"%1\" holds a value that is not true or false").arg(key));
                return QList<bool>();
            }
            out.append(item.toBool());
        }
        return out;
    }
    QStringList texts(const QString& key)
    {
        QStringList out;
        // Works like flags(): one item that is not a text discards the list and records the fault.
        for (const QCborValue& item : array(key)) {
            if (!item.isString()) {
                fail(QStringLiteral("\"%1\" holds a value that is not a text").arg(key));
                return QStringList();
            }
            out.append(item.toString());
        }
        return out;
    }

    // An integer, or a double that is finite, whole and in range: never a conversion whose
    // result the language leaves undefined.
    static bool wholeNumber(const QCborValue& v, qint64 low, qint64 high, qint64* out)
    {
        // Integers are compared as integers, so values near the ends of qint64 lose no precision.
        // On failure out is left as it was.
        if (v.isInteger()) {
            const qint64 n = v.toInteger();
            if (n < low || n > high)
                return false;
            *out = n;
            return true;
        }
        if (!v.isDouble())
            return false;
        const double d = v.toDouble();
        // 5.0 passes for 0 to 127, while 5.5 fails the floor test. The 9.2e18 limits matter when
        // high is the qint64 maximum: double(high) rounds up to 2^63, so the range test alone
        // would admit a value that qint64 cannot hold. A double beyond those limits is refused
        // even where the same number sent as an integer would pass.
        if (!std::isfinite(d) || d != std::floor(d) || d < double(low) || d > double(high) ||
            d >= 9.2e18 || d <= -9.2e18)
            return false;
        *out = qint64(d);
        return true;
    }

private:
    // Held by reference, so the map must outlive this object. That is why the loops that build a
    // Fields per item first store v.toMap() in a named local.
    const QCborMap& map;
    // Empty means that no fault has been found so far.
    QString fault;
};

// Widening a float to a double is exact, so Fields::floats gets the same float back when it
// narrows the number. It accepts finite values only, so a list holding NaN or infinity does not
// survive the trip.
QCborArray toArray(const Values& values)
{
    QCborArray array;
    for (float value : values)
        array.append(double(value));
    return array;
}

QCborArray toArrays(const ValueLists& lists)
{
    QCborArray array;
    for (const Values& values : lists)
        array.append(toArray(values));
    return array;
}

// Replies must start from this map, because checkOk refuses one that has no ok entry.
QCborMap okMap()
{
    QCborMap map;
    map[Key::ok] = true;
    return map;
}

// A final answer must say ok; a false one is the caller's to report through errorOf.
bool checkOk(const QCborMap& map, QString* error)
{
    // A missing ok, or one that is not a bool, reads as false and counts as a failure. The error
    // text then comes from errorOf and may be empty, so callers must go by the returned bool and
    // not by the text.
    if (!map.value(Key::ok).toBool()) {
        if (error)
            *error = errorOf(map);
        return false;
    }
    return true;
}

// A render's features, when it has them; a map that does not decode fails the message.
bool featuresOf(Fields& fields, const QCborMap& map, SoundFeatures* features)
{
    // False has two meanings: no features were sent, which is fine, or they were bad, which also
    // leaves a fault in fields. The result can go straight into hasFeatures because the decoder
    // asks fields for the fault later.
    if (!map.contains(Key::features))
        return false;
    const QCborMap given = fields.submap(Key::features);
    // If the value was not a map, submap has already recorded that and given an empty map. A
    // further failure here does not replace the first reason.
    if (!SoundFeatures::fromCbor(given, features)) {
        fields.fail(QStringLiteral("the features do not decode"));
        return false;
    }
    return true;
}

QByteArray signalBytes(const QList<float>& signal)
{
    // The floats are copied byte for byte with no swapping, so a big-endian build must stop here
    // and not send samples that the other end would misread.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "signals travel as little-endian floats");
    // The buffer can start uninitialised because the memcpy fills it completely: 3 samples make 12
    // bytes and 12 bytes are copied.
    QByteArray bytes(signal.size() * qsizetype(sizeof(float)), Qt::Uninitialized);
    if (!signal.isEmpty())
        std::memcpy(bytes.data(), signal.constData(), size_t(bytes.size()));
    return bytes;
}

QList<float> signalOf(const QByteArray& bytes)
{
    // Integer division drops a tail shorter than one float: 10 bytes give 2 values and the last 2
    // bytes are ignored. Copying with memcpy also avoids reading floats from bytes that may not be
    // aligned for them.
    QList<float> values(bytes.size() / qsizetype(sizeof(float)));
    // An empty list has no storage to copy into, and memcpy must not see a null pointer.
    if (!values.isEmpty())
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * sizeof(float));
    return values;
}

const QString& opName(Op op)
{
    // There is no default case, so a compiler can warn when a new Op is not handled. Quit leaves
    // through the break to give the function its final return. Request::decode finds an Op by
    // comparing these names, so they must stay distinct.
    switch (op) {
    case Op::Hello:
        return Name::hello;
    case Op::Open:
        return Name::open;
    case Op::Info:
        return Name::info;
    case Op::Render:
        return Name::render;
    case Op::Probe:
        return Name::probe;
    case Op::Verify:
        return Name::verify;
    case Op::Chunk:
        return Name::chunk;
    case Op::Read:
        return Name::read;
    case Op::Quit:
        break;
    }
    return Name::quit;
}

const QString& jobName(JobKind kind)
{
    // Built like opName, with Chunk taking the final return. Job::decode searches these names, so
    // two kinds must not share one.
    switch (kind) {
    case JobKind::Render:
        return Name::render;
    case JobKind::Probe:
        return Name::probe;
    case JobKind::Verify:
        return Name::verify;
    case JobKind::Chunk:
        break;
    }
    return Name::chunk;
}

QCborMap encodeFile(const VerifyFile& file)
{
    QCborMap map;
    map[Key::preset] = file.preset;
    // An empty list is left out, and floatLists gives an empty list for the missing key, so the
    // file reads back the same.
    if (!file.expected.isEmpty())
        map[Key::expected] = toArrays(file.expected);
    return map;
}

// Takes a Fields and not a map, so that a fault lands with whoever owns it: the request itself for
// a single file, or the file's own Fields in a list.
VerifyFile decodeFile(Fields& fields)
{
    VerifyFile file;
    file.preset = fields.bytes(Key::preset);
    file.expected = fields.floatLists(Key::expected);
    return file;
}

} // namespace

bool verdictOf(const QString& name, Verdict::Kind* kind)
{
    // Searches through Verdict::name, so the texts are defined in one place. A kind missing from
    // this list could be encoded but not read back, so a new verdict has to be added here. When
    // nothing matches, kind is left untouched.
    for (Verdict::Kind k :
         {Verdict::Kind::Ok, Verdict::Kind::Crashed, Verdict::Kind::Hung, Verdict::Kind::Broken,
          Verdict::Kind::TooLoud, Verdict::Kind::Silent, Verdict::Kind::Duplicate}) {
        if (Verdict::name(k) == name) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// The counterpart of okMap: checkOk refuses this map and hands its reason on. VerifyManyReply also
// uses it as the entry for a single file that could not be checked.
QCborMap failure(const QString& reason)
{
    QCborMap map;
    map[Key::ok] = false;
    map[Key::error] = reason;
    return map;
}

bool isOk(const QCborMap& map)
{
    // A missing ok reads as false, so an empty map is not ok.
    return map.value(Key::ok).toBool();
}

QString errorOf(const QCborMap& map)
{
    // Gives an empty string when there is no error entry or it is not a text.
    return map.value(Key::error).toString();
}

QCborMap Request::encode() const
{
    // Only the fields that belong to op are written; whatever else the Request holds does not
    // travel and comes back as its default.
    QCborMap map;
    map[Key::op] = opName(op);
    switch (op) {
    case Op::Hello:
        map[Key::version] = version;
        break;
    case Op::Open:
        map[Key::path] = path;
        break;
    case Op::Render:
        // Just one of the two is written, and decode tells them apart by whether the programs key
        // exists. That key must therefore be written even when the list is empty.
        if (fromPreset)
            map[Key::preset] = preset;
        else
            map[Key::programs] = toArrays(programs);
        map[Key::audio] = audio;
        map[Key::parallel] = parallel;
        map[Key::isolated] = isolated;
        // The presence of the key carries hasOnly, so an empty selection stays different from no
        // selection at all.
        if (hasOnly) {
            QCborArray indices;
            for (int i : only)
                indices.append(i);
            map[Key::only] = indices;
        }
        if (newRun)
            map[Key::newRun] = true;
        // Left out at middle C, so that a request reads as it did before notes could be asked.
        if (note != kDefaultNote)
            map[Key::note] = note;
        break;
    case Op::Verify:
        // A list goes under files, with one map per file. A single file instead has its preset and
        // expected values placed directly in the request, next to op; decode chooses the form by
        // looking for the files key.
        if (many) {
            QCborArray list;
            for (const VerifyFile& file : files)
                list.append(encodeFile(file));
            map[Key::files] = list;
            map[Key::parallel] = parallel;
        } else if (!files.isEmpty()) {
            // This form carries the first file alone. The copied keys, preset and expected, do not
            // collide with op, which is already in the map.
            const QCborMap file = encodeFile(files.constFirst());
            for (auto it = file.cbegin(); it != file.cend(); ++it)
                map[it.key()] = it.value();
        }
        break;
    case Op::Chunk:
        map[Key::programs] = toArrays(programs);
        map[Key::bank] = bank;
        map[Key::number] = number;
        break;
    case Op::Read:
        map[Key::preset] = preset;
        break;
    case Op::Info:
    case Op::Probe:
    case Op::Quit:
        break;
    }
    return map;
}

bool Request::decode(const QCborMap& map, Request* request, QString* error)
{
    // Everything is read into r and copied to the caller's request at the end if no fault was
    // found, so a refused message leaves that request as it was.
    Fields fields(map);
    Request r;
    const QString op = fields.text(Key::op);
    bool known = false;
    // Matches the text against the names the encoder writes. A new Op must be added to this list
    // as well as to opName, or its requests are refused as unknown.
    for (Op o : {Op::Hello, Op::Open, Op::Info, Op::Render, Op::Probe, Op::Verify, Op::Chunk,
                 Op::Read, Op::Quit}) {
        if (opName(o) == op) {
            r.op = o;
            known = true;
        }
    }
    if (fields.good() && !known)
        fields.fail(QStringLiteral("unknown request \"%1\"").arg(op));
    // Stops before the switch, because without a known name r.op holds merely its default and
    // would pick the wrong fields.
    if (!fields.good())
        return fields.finish(error);
    switch (r.op) {
    case Op::Hello:
        r.version = int(fields.integer(Key::version, 0, 65535, 0));
        break;
    case Op::Open:
        r.path = fields.text(Key::path);
        break;
    case Op::Render:
        // If both keys are present, programs win and the preset is not read. If neither is, the
        // request counts as coming from a preset with no bytes.
        r.fromPreset = !fields.has(Key::programs);
        if (r.fromPreset)
            r.preset = fields.bytes(Key::preset);
        else
            r.programs = fields.floatLists(Key::programs);
        r.audio = fields.flag(Key::audio);
        r.parallel = fields.count(Key::parallel, 1 << 20);
        // A request that does not mention isolation gets it: the fallback is true here, while the
        // other flags fall back to false.
        r.isolated = fields.flag(Key::isolated, true);
        r.hasOnly = fields.has(Key::only);
        for (const QCborValue& v : fields.array(Key::only)) {
            qint64 i = 0;
            // The items have no key of their own, so wholeNumber is called directly and the fault
            // is worded here. Order and duplicates are kept, and the index is not compared with
            // the number of programs sent.
            if (!Fields::wholeNumber(v, 0, kMaxPrograms, &i)) {
                fields.fail(
                    QStringLiteral("\"%1\" holds an index that is not a program").arg(Key::only));
                break;
            }
            r.only.append(int(i));
        }
        r.newRun = fields.flag(Key::newRun);
        // encode leaves the note out when it equals kDefaultNote, so both ends must use the same
        // default or a missing note would change its meaning.
        r.note = int(fields.integer(Key::note, 0, 127, kDefaultNote));
        break;
    case Op::Verify:
        r.many = fields.has(Key::files);
        if (r.many) {
            const QCborArray list = fields.array(Key::files);
            for (const QCborValue& v : list) {
                if (!v.isMap()) {
                    fields.fail(
                        QStringLiteral("\"%1\" holds a file that is not a map").arg(Key::files));
                    break;
                }
                const QCborMap file = v.toMap();
                // Each file needs its own Fields, since its keys live in its own map. Its fault
                // stays there until it is passed to the outer fields below; without that step a
                // broken file would go unnoticed.
                Fields each(file);
                r.files.append(decodeFile(each));
                if (!each.good()) {
                    QString why;
                    each.finish(&why);
                    fields.fail(why);
                    break;
                }
            }
            r.parallel = fields.count(Key::parallel, 1 << 20);
        } else {
            // The single form reads from the request's own fields, so faults need no passing on.
            // It adds one entry to files in every case, even when no preset was sent.
            r.files.append(decodeFile(fields));
        }
        break;
    case Op::Chunk:
        r.programs = fields.floatLists(Key::programs);
        r.bank = fields.flag(Key::bank);
        // The upper bound is the int maximum so that the cast fits; a missing number reads as 1.
        r.number = int(fields.integer(Key::number, 0, std::numeric_limits<int>::max(), 1));
        break;
    case Op::Read:
        r.preset = fields.bytes(Key::preset);
        break;
    case Op::Info:
    case Op::Probe:
    case Op::Quit:
        break;
    }
    if (fields.good())
        *request = r;
    return fields.finish(error);
}

QCborMap PluginInfo::encode() const
{
    QCborMap map;
    map[Key::name] = name;
    map[Key::id] = id;
    map[Key::version] = version;
    map[Key::parameters] = parameters;
    // Here programs is a plain count. Elsewhere the same key holds lists of values, program
    // reports or checks, so its type depends on the message it stands in.
    map[Key::programs] = programs;
    map[Key::inputs] = inputs;
    map[Key::outputs] = outputs;
    map[Key::flags] = flags;
    map[Key::chunk] = chunk;
    map[Key::synth] = synth;
    QCborArray list;
    for (const ParamInfo& p : params) {
        QCborMap param;
        param[Key::name] = p.name;
        param[Key::label] = p.label;
        param[Key::display] = p.display;
        param[Key::value] = p.value;
        list.append(param);
    }
    map[Key::params] = list;
    map[Key::threaded] = threaded;
    return map;
}

bool PluginInfo::decode(const QCborMap& map, PluginInfo* info, QString* error)
{
    Fields fields(map);
    PluginInfo i;
    i.name = fields.text(Key::name);
    i.id = fields.bytes(Key::id);
    // The bounds span the whole of qint64, so negative values pass and what remains of the check
    // is that the value is a whole number.
    i.version = fields.integer(Key::version, std::numeric_limits<qint64>::min(),
                               std::numeric_limits<qint64>::max(), 0);
    // This count and the params list below are read independently; a difference between them is
    // not a fault here.
    i.parameters = fields.count(Key::parameters, kMaxParameters);
    i.programs = fields.count(Key::programs, std::numeric_limits<int>::max());
    i.inputs = fields.count(Key::inputs, std::numeric_limits<int>::max());
    i.outputs = fields.count(Key::outputs, std::numeric_limits<int>::max());
    i.flags = fields.integer(Key::flags, std::numeric_limits<qint64>::min(),
                             std::numeric_limits<qint64>::max(), 0);
    i.chunk = fields.flag(Key::chunk);
    i.synth = fields.flag(Key::synth);
    i.threaded = fields.flag(Key::threaded);
    for (const QCborValue& v : fields.array(Key::params)) {
        const QCborMap param = v.toMap();
        Fields each(param);
        ParamInfo p;
        p.name = each.text(Key::name);
        p.label = each.text(Key::label);
        p.display = each.text(Key::display);
        p.value = each.number(Key::value);
        QString why;
        // One call both tests the parameter and fetches its reason. The loop ends at the first bad
        // one, and the outer fault then keeps the whole info from being stored.
        if (!each.finish(&why)) {
            fields.fail(why);
            break;
        }
        i.params.append(p);
    }
    if (fields.good())
        *info = i;
    return fields.finish(error);
}

QCborMap InfoReply::encode() const
{
    QCborMap map = okMap();
    map[Key::info] = info.encode();
    return map;
}

bool InfoReply::decode(const QCborMap& map, InfoReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    const QCborMap info = fields.submap(Key::info);
    // The outer map must be in order before the inner one is decoded. PluginInfo::decode stores
    // its result only on success, so reply->info is left alone when either step fails.
    if (!fields.finish(error))
        return false;
    return PluginInfo::decode(info, &reply->info, error);
}

QCborMap HelloReply::encode() const
{
    QCborMap map = okMap();
    map[Key::version] = version;
    map[Key::network] = isolated ? Name::isolated : Name::shared;
    map[Key::parallel] = parallel;
    return map;
}

bool HelloReply::decode(const QCborMap& map, HelloReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    // Reads straight into the caller's reply without a local copy, so after a false return some
    // members may already have changed. The caller must not use the reply then.
    reply->version = int(fields.integer(Key::version, 0, 65535, 0));
    // Any text other than the isolated name, or none at all, reads as not isolated.
    reply->isolated = fields.text(Key::network) == Name::isolated;
    reply->parallel = fields.count(Key::parallel, 1 << 20, 1);
    return fields.finish(error);
}

QCborMap ProgramReport::encode() const
{
    QCborMap map;
    map[Key::index] = index;
    map[Key::verdict] = Verdict::name(verdict);
    // A crashed or hung program has no measurements worth sending, so the report ends with index
    // and verdict. The decoder then gives zeros, empty lists and no features for the rest.
    if (verdict == Verdict::Kind::Crashed || verdict == Verdict::Kind::Hung)
        return map;
    QCborArray list;
    for (const QString& flag : flags)
        list.append(flag);
    map[Key::flags] = list;
    map[Key::peakDbfs] = peakDbfs;
    map[Key::rmsDbfs] = rmsDbfs;
    map[Key::frames] = frames;
    map[Key::channels] = channels;
    map[Key::seconds] = seconds;
    if (hasFeatures)
        map[Key::features] = features.toCbor();
    // Sent as one byte string, not as an array with one CBOR number per sample. An absent key
    // decodes to an empty signal.
    if (!signal.isEmpty())
        map[Key::signal] = signalBytes(signal);
    return map;
}

bool ProgramReport::decode(const QCborMap& map, ProgramReport* report, QString* error)
{
    Fields fields(map);
    ProgramReport r;
    r.index = fields.count(Key::index, kMaxPrograms);
    // The verdict is the one entry whose text must match a known kind; most other keys may be
    // missing and then read as fallbacks.
    if (!verdictOf(fields.text(Key::verdict), &r.verdict))
        fields.fail(QStringLiteral("a program without a verdict"));
    r.flags = fields.texts(Key::flags);
    // number() accepts finite values only, so a level of minus infinity would fail the report,
    // unlike the measures in JobResult::decode.
    r.peakDbfs = fields.number(Key::peakDbfs);
    r.rmsDbfs = fields.number(Key::rmsDbfs);
    r.frames = fields.integer(Key::frames, 0, std::numeric_limits<qint64>::max(), 0);
    // At most two channels are accepted in a report, whereas a job result may state more.
    r.channels = fields.count(Key::channels, 2);
    r.seconds = fields.number(Key::seconds);
    r.hasFeatures = featuresOf(fields, map, &r.features);
    r.signal = signalOf(fields.bytes(Key::signal));
    if (fields.good())
        *report = r;
    return fields.finish(error);
}

QCborMap Progress::encode() const
{
    QCborMap map;
    // A progress message has no ok entry, and checkOk would take it for a failure. The reader must
    // therefore ask isProgress before trying RenderReply::decode.
    map[Key::op] = Name::progress;
    map[Key::index] = index;
    map[Key::done] = done;
    map[Key::program] = program.encode();
    return map;
}

bool Progress::decode(const QCborMap& map, Progress* progress, QString* error)
{
    Fields fields(map);
    // Index and done go directly into the caller's object and may have changed when false is
    // returned; the nested report is stored only if it decodes fully.
    progress->index = fields.count(Key::index, kMaxPrograms);
    progress->done = fields.count(Key::done, kMaxPrograms);
    const QCborMap program = fields.submap(Key::program);
    if (!fields.finish(error))
        return false;
    return ProgramReport::decode(program, &progress->program, error);
}

bool Progress::isProgress(const QCborMap& map)
{
    // A missing op reads as an empty string, so the answer is simply false for messages without
    // one.
    return map.value(Key::op).toString() == Name::progress;
}

QCborMap RenderReply::encode() const
{
    QCborMap map = okMap();
    map[Key::op] = Name::done;
    // The count is sent next to the list and not derived from it, and decode does not require the
    // two to agree.
    map[Key::count] = count;
    QCborArray list;
    for (const ProgramReport& program : programs)
        list.append(program.encode());
    map[Key::programs] = list;
    return map;
}

bool RenderReply::decode(const QCborMap& map, RenderReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    RenderReply r;
    r.count = fields.count(Key::count, kMaxPrograms);
    for (const QCborValue& v : fields.array(Key::programs)) {
        ProgramReport program;
        QString why;
        // The reason found inside a report is passed to the outer fields, so one bad report fails
        // the whole reply and the reply passed in stays unchanged.
        if (!ProgramReport::decode(v.toMap(), &program, &why)) {
            fields.fail(why);
            break;
        }
        r.programs.append(program);
    }
    if (fields.good())
        *reply = r;
    return fields.finish(error);
}

QCborMap ProbeReply::encode() const
{
    QCborMap map = okMap();
    QCborArray list;
    // The three lists are written even when empty, unlike in JobResult::encode. Their lengths are
    // not compared when read, so a user of the reply must check before indexing one by another.
    for (bool kept : roundTrip)
        list.append(kept);
    map[Key::roundtrip] = list;
    QCborArray changed;
    for (bool reshapedOne : reshaped)
        changed.append(reshapedOne);
    map[Key::reshaped] = changed;
    QCborArray dropped;
    for (bool lostOne : lost)
        dropped.append(lostOne);
    map[Key::lost] = dropped;
    return map;
}

bool ProbeReply::decode(const QCborMap& map, ProbeReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    // These lists are set one by one in the caller's reply, so a fault in the last can leave the
    // first two already replaced.
    reply->roundTrip = fields.flags(Key::roundtrip);
    reply->reshaped = fields.flags(Key::reshaped);
    reply->lost = fields.flags(Key::lost);
    return fields.finish(error);
}

QCborMap VerifyReply::encode() const
{
    QCborMap map = okMap();
    map[Key::verified] = verified;
    QCborArray list;
    for (const ProgramCheck& check : programs) {
        QCborMap program;
        program[Key::index] = check.index;
        program[Key::restored] = check.restored;
        program[Key::maxError] = check.maxError;
        // A negative index stands for no worst parameter and is left out; the decoder's fallback
        // of -1 restores it. Parameter 0 is a real index and is sent.
        if (check.worstParameter >= 0)
            program[Key::worst] = check.worstParameter;
        list.append(program);
    }
    map[Key::programs] = list;
    map[Key::unchecked] = unchecked;
    map[Key::checked] = checked;
    // The reason travels only with a check that did not verify; otherwise it reads back empty.
    if (!verified)
        map[Key::reason] = reason;
    return map;
}

bool VerifyReply::decode(const QCborMap& map, VerifyReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    VerifyReply r;
    // The ok entry says that the check could be carried out, and verified says how it ended. A
    // reply can be ok and still not verified.
    r.verified = fields.flag(Key::verified);
    for (const QCborValue& v : fields.array(Key::programs)) {
        const QCborMap program = v.toMap();
        Fields each(program);
        ProgramCheck check;
        check.index = each.count(Key::index, kMaxPrograms);
        check.restored = each.flag(Key::restored);
        check.maxError = each.number(Key::maxError);
        check.worstParameter = int(each.integer(Key::worst, -1, kMaxParameters, -1));
        QString why;
        if (!each.finish(&why)) {
            fields.fail(why);
            break;
        }
        r.programs.append(check);
    }
    r.unchecked = fields.count(Key::unchecked, kMaxParameters);
    r.checked = fields.count(Key::checked, kMaxParameters);
    r.reason = fields.text(Key::reason);
    if (fields.good())
        *reply = r;
    return fields.finish(error);
}

QCborMap VerifyManyReply::encode() const
{
    QCborMap map = okMap();
    QCborArray list;
    // Each entry is a complete answer with an ok of its own. The outer ok covers the list alone,
    // so one file's failure does not hide the results of the others.
    for (const FileCheck& file : results)
        list.append(file.ok ? file.reply.encode() : failure(file.error));
    map[Key::results] = list;
    return map;
}

bool VerifyManyReply::decode(const QCborMap& map, VerifyManyReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    VerifyManyReply r;
    for (const QCborValue& v : fields.array(Key::results)) {
        FileCheck file;
        const QCborMap answer = v.toMap();
        // A file answered with a failure is a normal result and keeps its error text. An entry
        // that claims ok but does not decode is a malformed message and fails the whole reply.
        file.ok = isOk(answer);
        if (file.ok) {
            QString why;
            if (!VerifyReply::decode(answer, &file.reply, &why)) {
                fields.fail(why);
                break;
            }
        } else {
            file.error = errorOf(answer);
        }
        r.results.append(file);
    }
    if (fields.good())
        *reply = r;
    return fields.finish(error);
}

QCborMap ChunkReply::encode() const
{
    QCborMap map = okMap();
    map[Key::chunk] = chunk;
    return map;
}

bool ChunkReply::decode(const QCborMap& map, ChunkReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    // A missing chunk reads as empty bytes and the reply still succeeds, so a caller that needs
    // data must look at the length.
    reply->chunk = fields.bytes(Key::chunk);
    return fields.finish(error);
}

QCborMap ValuesReply::encode() const
{
    QCborMap map = okMap();
    map[Key::programs] = toArrays(programs);
    return map;
}

bool ValuesReply::decode(const QCborMap& map, ValuesReply* reply, QString* error)
{
    if (!checkOk(map, error))
        return false;
    Fields fields(map);
    // Subject to the limits in floatLists on programs and on values per program; on a fault the
    // caller's list has been replaced by an empty one.
    reply->programs = fields.floatLists(Key::programs);
    return fields.finish(error);
}

QCborMap Job::encode() const
{
    QCborMap map;
    map[Key::op] = jobName(kind);
    switch (kind) {
    case JobKind::Render:
        // Sends either the chunk with its bank flag or the plain values, and the presence of the
        // chunk key later tells which. The chunk is written even when empty, so that hasChunk
        // survives.
        if (hasChunk) {
            map[Key::chunk] = chunk;
            map[Key::bank] = bank;
        } else {
            map[Key::values] = toArray(values);
        }
        map[Key::program] = program;
        if (note != kDefaultNote)
            map[Key::note] = note;
        break;
    case JobKind::Verify:
        // The number goes along only with a chunk; a job that names a preset decodes with the
        // fallback of 1.
        if (hasChunk) {
            map[Key::chunk] = chunk;
            map[Key::bank] = bank;
            map[Key::number] = number;
        } else {
            map[Key::preset] = preset;
        }
        break;
    case JobKind::Chunk:
        map[Key::programs] = toArrays(programs);
        map[Key::bank] = bank;
        map[Key::number] = number;
        break;
    case JobKind::Probe:
        break;
    }
    // The path may accompany a job of any kind and is left out when empty, which reads back as the
    // same empty text.
    if (!path.isEmpty())
        map[Key::path] = path;
    return map;
}

bool Job::decode(const QCborMap& map, Job* job, QString* error)
{
    Fields fields(map);
    Job j;
    const QString op = fields.text(Key::op);
    bool known = false;
    for (JobKind kind : {JobKind::Render, JobKind::Probe, JobKind::Verify, JobKind::Chunk}) {
        if (jobName(kind) == op) {
            j.kind = kind;
            known = true;
        }
    }
    // An op that is missing or not a text also ends up here. For the wrong type, the fault from
    // text() came first and is the one reported.
    if (!known)
        fields.fail(QStringLiteral("unknown job \"%1\"").arg(op));
    // The keys are read without regard to kind. Those that the kind does not send take their
    // fallbacks, but a key of the wrong type fails the job even if its kind has no use for it.
    j.hasChunk = fields.has(Key::chunk);
    j.chunk = fields.bytes(Key::chunk);
    j.bank = fields.flag(Key::bank);
    j.values = fields.floats(Key::values);
    // The fallback -1 lies outside the valid indices and so marks a job that named no program.
    j.program = int(fields.integer(Key::program, -1, kMaxPrograms, -1));
    j.preset = fields.bytes(Key::preset);
    j.programs = fields.floatLists(Key::programs);
    j.number = int(fields.integer(Key::number, 0, std::numeric_limits<int>::max(), 1));
    j.note = int(fields.integer(Key::note, 0, 127, kDefaultNote));
    j.path = fields.text(Key::path);
    if (fields.good())
        *job = j;
    return fields.finish(error);
}

QCborMap JobResult::encode() const
{
    QCborMap map;
    // A failed job is described by this text and not by an ok entry, so decode succeeds on it. A
    // caller must look at the decoded error as well as at the returned bool.
    if (!error.isEmpty())
        map[Key::error] = error;
    // The measurements travel as one group and the seconds key marks it. Stats, frames, channels
    // and features set without hasSeconds are not sent.
    if (hasSeconds) {
        map[Key::seconds] = seconds;
        map[Key::peak] = stats.peak;
        map[Key::rms] = stats.rms;
        map[Key::dc] = stats.dc;
        map[Key::nonFinite] = stats.nonFinite;
        // CBOR integers are held as qint64 in Qt, so a fingerprint with its top bit set travels as
        // a negative number. The largest quint64, for example, is sent as -1, and the cast in
        // decode turns it back.
        map[Key::fingerprint] = qint64(stats.fingerprint);
        map[Key::frames] = frames;
        map[Key::channels] = channels;
        if (hasFeatures)
            map[Key::features] = features.toCbor();
    }
    // Empty lists are left out from here on, and the decoder gives an empty list for a missing
    // key. An absent list and an empty one are therefore the same to the reader.
    if (!roundTrip.isEmpty()) {
        QCborArray list;
        for (bool kept : roundTrip)
            list.append(kept);
        map[Key::roundtrip] = list;
    }
    if (!reshaped.isEmpty()) {
        QCborArray list;
        for (bool changed : reshaped)
            list.append(changed);
        map[Key::reshaped] = list;
    }
    if (!values.isEmpty())
        map[Key::values] = toArrays(values);
    if (!reference.isEmpty())
        map[Key::reference] = toArrays(reference);
    // No flag accompanies this chunk, unlike the one in a Job, so an empty chunk cannot be told
    // from none.
    if (!chunk.isEmpty())
        map[Key::chunk] = chunk;
    return map;
}

bool JobResult::decode(const QCborMap& map, JobResult* result, QString* error)
{
    Fields fields(map);
    JobResult r;
    r.error = fields.text(Key::error);
    r.hasSeconds = fields.has(Key::seconds);
    r.seconds = fields.number(Key::seconds);
    // Measures of a signal: a peak or level that is not finite is a broken render, kept as such.
    auto measure = [&](const QString& key) {
        // Fields::number would refuse NaN and infinity, so this reads the value itself and checks
        // just the type. A missing key gives 0.0 without a fault.
        const QCborValue v = map.value(key);
        if (map.contains(key) && !v.isDouble() && !v.isInteger())
            fields.fail(QStringLiteral("\"%1\" is not a number").arg(key));
        return v.isInteger() ? double(v.toInteger()) : v.toDouble();
    };
    r.stats.peak = measure(Key::peak);
    r.stats.rms = measure(Key::rms);
    r.stats.dc = measure(Key::dc);
    r.stats.nonFinite = fields.flag(Key::nonFinite);
    // The range is the whole of qint64 because negative numbers are expected here; the cast to
    // quint64 restores the original 64 bits.
    r.stats.fingerprint =
        quint64(fields.integer(Key::fingerprint, std::numeric_limits<qint64>::min(),
                               std::numeric_limits<qint64>::max(), 0));
    r.frames = fields.integer(Key::frames, 0, std::numeric_limits<qint64>::max(), 0);
    r.channels = fields.count(Key::channels, std::numeric_limits<int>::max());
    r.hasFeatures = featuresOf(fields, map, &r.features);
    r.roundTrip = fields.flags(Key::roundtrip);
    r.reshaped = fields.flags(Key::reshaped);
    r.values = fields.floatLists(Key::values);
    r.reference = fields.floatLists(Key::reference);
    r.chunk = fields.bytes(Key::chunk);
    if (fields.good())
        *result = r;
    return fields.finish(error);
}

QCborMap SlotOrder::encode() const
{
    QCborMap map;
    map[Key::index] = index;
    // The job sits in a map of its own, so its keys stay apart from those of the order.
    map[Key::job] = job.encode();
    map[Key::record] = record;
    map[Key::limit] = limit;
    return map;
}

bool SlotOrder::decode(const QCborMap& map, SlotOrder* order, QString* error)
{
    Fields fields(map);
    order->index = fields.count(Key::index, std::numeric_limits<int>::max());
    // The fallback -1 cannot be confused with a record number sent as 0 or more.
    order->record = int(fields.integer(Key::record, -1, std::numeric_limits<int>::max(), -1));
    order->limit = fields.number(Key::limit);
    const QCborMap job = fields.submap(Key::job);
    // The order's own entries are already stored at this point, so a false return can leave them
    // changed. Job::decode leaves order->job untouched unless the job is good.
    if (!fields.finish(error))
        return false;
    return Job::decode(job, &order->job, error);
}

QCborMap SlotAnswer::encode() const
{
    QCborMap map;
    map[Key::index] = index;
    map[Key::outcome] = outcome;
    map[Key::result] = result.encode();
    return map;
}

bool SlotAnswer::decode(const QCborMap& map, SlotAnswer* answer, QString* error)
{
    Fields fields(map);
    answer->index = fields.count(Key::index, std::numeric_limits<int>::max());
    // The outcome travels as a plain number from 0 to 16, and a missing one reads as 0. Larger
    // values fail the answer, so the bound has to grow if higher outcomes are introduced.
    answer->outcome = int(fields.integer(Key::outcome, 0, 16, 0));
    const QCborMap result = fields.submap(Key::result);
    if (!fields.finish(error))
        return false;
    // False here means a malformed message. A job that ran and failed still decodes, with its text
    // in answer->result.error.
    return JobResult::decode(result, &answer->result, error);
}

} // namespace WorkerMessages
