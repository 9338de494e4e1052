/*
 * Drives one VST 2 plug-in through its C function table, from loading the library to measuring an
 * offline render. A successful open() sets the shared effect pointer, and apart from close() the
 * instance methods use it unchecked, so they need an open instance. Values, programs or chunks go
 * in next; render() then feeds notes or a reference signal block by block through processBlock(),
 * which also moves the host's transport on. Audio lands in the caller's record, laid out by
 * recordFrames(), and Verdict measures it there.
 */
#include "renderhost.h"

#include "inputfile.h"
#include "plugintext.h"
#include "vst2abi.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <vector>

namespace {

// A synth's note: at velocity 100, held one second.
constexpr char kVelocity = 100;
constexpr qsizetype kNoteFrames = RenderHost::kSampleRate;
// An effect's reference signal: white noise, then a 440 Hz sine, both at this peak.
constexpr double kReferenceDbfs = -18.0;
constexpr qsizetype kNoiseFrames = RenderHost::kSampleRate / 4;
// The source lasts 1.25 seconds in all: a quarter of a second of noise and one second of sine.
constexpr qsizetype kSineFrames = RenderHost::kSampleRate;
constexpr double kSineHz = 440.0;
// More channels than any plug-in has; a record claiming more is not believed.
constexpr int kMaxChannels = 1024;

// Plug-in counts size the buffers here, so they are forced into 0 to kMaxChannels: -3 becomes 0
// and 5000 becomes 1024.
int channelCount(int32_t count)
{
    return count < 0 ? 0 : std::min<int>(count, kMaxChannels);
}

// Builds a MIDI message for the first channel, delta frames into the coming block. A note outside
// the MIDI range is clamped, so 200 is played as 127.
VstMidiEvent noteEvent(int delta, bool on, int note)
{
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.deltaFrames = delta;
    event.flags = kVstMidiEventIsRealtime;
    event.midiData[0] = char(on ? 0x90 : 0x80);
    event.midiData[1] = char(std::clamp(note, 0, 127));
    event.midiData[2] = on ? kVelocity : 0;
    return event;
}

// The effect's input at frame i of the reference: noise, then the sine, then silence.
class Reference
{
public:
    // The noise depends on the number of calls made, not on i, so frames must be asked for once
    // each and in order. The sine and the silence depend on i alone.
    float at(qsizetype i)
    {
        const double peak = Verdict::fromDbfs(kReferenceDbfs);
        if (i < kNoiseFrames) {
            // A fixed generator, so that every render of a batch gets the same noise.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The top 53 bits of the state fill a double exactly, giving a number from 0 up to but
            // not including 1; doubling it and taking away 1 spreads it over -1 to 1 before the
            // peak scales it.
            return float(peak * (double(state >> 11) / double(1ull << 53) * 2.0 - 1.0));
        }
        if (i < kNoiseFrames + kSineFrames)
            return float(peak * std::sin(2.0 * M_PI * kSineHz * double(i - kNoiseFrames) /
                                         RenderHost::kSampleRate));
        return 0.0f;
    }

private:
    // The seed must not be zero: shifts and exclusive-ors would keep a zero state at zero for
    // good.
    quint64 state = 0x9e3779b97f4a7c15ull;
};

} // namespace

RenderHost::~RenderHost()
{
    close();
    // The library stays mapped: some plug-ins leave threads or handlers behind after closing.
}

// Undoes open() in reverse order: stop processing, suspend, then close. Clearing the pointer makes
// a second call, such as the destructor's after an explicit close, do nothing.
void RenderHost::close()
{
    if (!effect)
        return;
    effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    effect = nullptr;
}

bool RenderHost::open(const QString& path, QString* error)
{
    // This comes before dlopen, which would already open the file and run the library's
    // initialisers.
    if (const QString special = InputFile::specialFile(path); !special.isEmpty()) {
        *error = QStringLiteral("the library cannot be loaded: %1").arg(special);
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of in the middle of
    // a render. RTLD_LOCAL keeps the library's symbols from being used to resolve those of
    // libraries loaded later.
    library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = QStringLiteral("the library cannot be loaded: %1")
                     .arg(QString::fromLocal8Bit(dlerror()));
        return false;
    }
    void* symbol = dlsym(library, "VSTPluginMain");
    // Older VST 2 plug-ins export their entry point under the name main.
    if (!symbol)
        symbol = dlsym(library, "main");
    if (!symbol) {
        *error = QStringLiteral("the library has no plug-in entry point");
        return false;
    }
    // The plug-in may already call the host back inside this call, before there is an instance to
    // look at.
    AEffect* instance = reinterpret_cast<PluginEntryProc>(symbol)(HostCallback::answer);
    // The magic number is compared before any function pointer is used, as a record without it
    // cannot be taken for an AEffect.
    if (!instance || instance->magic != kEffectMagic || !instance->dispatcher) {
        *error = QStringLiteral("the library gave no plug-in instance");
        return false;
    }
    if (!instance->processReplacing) {
        *error = QStringLiteral("the plug-in cannot render (no replacing process)");
        return false;
    }
    // Set only after every check has passed, so that a refused plug-in leaves nothing for isOpen()
    // to report or close() to call.
    effect = instance;
    // Rate and block size are given while the plug-in is still suspended, so that it can prepare
    // its buffers when effMainsChanged resumes it. The rate travels in the float argument, the
    // block size in the value.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, float(kSampleRate));
    effect->dispatcher(effect, effSetBlockSize, 0, kBlockSize, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, effStartProcess, 0, 0, nullptr, 0.0f);
    return true;
}

QString RenderHost::text(int opcode, int index) const
{
    // Far larger than the interface's limits: plug-ins write past them.
    std::vector<char> buffer(kNameBufferSize, '\0');
    effect->dispatcher(effect, opcode, index, 0, buffer.data(), 0.0f);
    return pluginText(buffer.data(), int(buffer.size()));
}

PluginDescription RenderHost::info() const
{
    PluginDescription facts;
    facts.name = text(effGetEffectName, 0);
    char id[4];
    // The identifier is four characters packed with the first in the highest byte: 0x41424344
    // gives A, B, C, D. The unsigned cast keeps the shifts free of the sign.
    for (int i = 0; i < 4; ++i)
        id[i] = char((quint32(effect->uniqueID) >> (24 - 8 * i)) & 0xff);
    facts.id = QByteArray(id, 4);
    facts.version = effect->version;
    facts.parameters = paramCount();
    facts.programs = programCount();
    facts.inputs = channelCount(effect->numInputs);
    facts.outputs = channelCount(effect->numOutputs);
    facts.flags = effect->flags;
    facts.chunk = bool(effect->flags & effFlagsProgramChunks);
    facts.synth = isSynth();
    facts.params.reserve(paramCount());
    for (int i = 0; i < paramCount(); ++i)
        facts.params.append({text(effGetParamName, i), text(effGetParamLabel, i),
                             text(effGetParamDisplay, i), double(effect->getParameter(effect, i))});
    return facts;
}

bool RenderHost::isSynth() const
{
    return effect->flags & effFlagsIsSynth;
}

int RenderHost::paramCount() const
{
    return std::max(0, effect->numParams);
}

int RenderHost::programCount() const
{
    return std::max(0, effect->numPrograms);
}

void RenderHost::setValues(const QList<float>& values)
{
    // The shorter side wins: five values for three parameters set three, and two values leave the
    // third parameter as it was.
    const int count = std::min<int>(int(values.size()), paramCount());
    for (int i = 0; i < count; ++i)
        effect->setParameter(effect, i, values[i]);
}

void RenderHost::setValue(int index, float value)
{
    if (index >= 0 && index < paramCount())
        effect->setParameter(effect, index, value);
}

float RenderHost::value(int index) const
{
    return index >= 0 && index < paramCount() ? effect->getParameter(effect, index) : 0.0f;
}

void RenderHost::setProgram(int program)
{
    if (program >= 0 && program < programCount())
        effect->dispatcher(effect, effSetProgram, 0, program, nullptr, 0.0f);
}

void RenderHost::setProgramName(const QByteArray& name)
{
    // Cut to 23 bytes, which with QByteArray's closing zero fill 24. The copy also gives the
    // writable pointer that the dispatcher takes.
    QByteArray text = name.left(23);
    effect->dispatcher(effect, effSetProgramName, 0, 0, text.data(), 0.0f);
}

void RenderHost::setChunk(const QByteArray& chunk, bool bank)
{
    QByteArray copy = chunk; // the plug-in gets memory of its own to read
    // The non-const data() call is what separates the copy from the caller's bytes; until then the
    // two share memory.
    effect->dispatcher(effect, effSetChunk, bank ? 0 : 1, intptr_t(copy.size()), copy.data(), 0.0f);
}

QByteArray RenderHost::chunk(bool bank) const
{
    void* data = nullptr;
    const intptr_t size = effect->dispatcher(effect, effGetChunk, bank ? 0 : 1, 0, &data, 0.0f);
    // A null pointer, an empty or negative size, or one within 256 bytes of the 32-bit limit gives
    // an empty array, so callers cannot tell these cases apart.
    if (!data || size <= 0 || size > std::numeric_limits<qint32>::max() - 256)
        return QByteArray();
    // Copies the bytes, because the memory belongs to the plug-in, which may reuse or free it
    // later.
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

QList<float> RenderHost::values() const
{
    QList<float> result;
    for (int i = 0; i < paramCount(); ++i)
        result.append(effect->getParameter(effect, i));
    return result;
}

void RenderHost::processBlock(float** inputs, float** outputs, int frames)
{
    // Cleared first, so that a plug-in that leaves an output unwritten, or adds to it, starts from
    // silence and not from what the memory held.
    for (int c = 0; c < channelCount(effect->numOutputs); ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    effect->processReplacing(effect, inputs, outputs, frames);
    HostCallback::advance(frames);
}

void RenderHost::settle()
{
    const int ins = channelCount(effect->numInputs);
    const int outs = channelCount(effect->numOutputs);
    std::vector<std::vector<float>> buffers(static_cast<size_t>(ins + outs),
                                            std::vector<float>(kBlockSize, 0.0f));
    // One array holds the inputs and then the outputs: with two of each, slots 0 and 1 are inputs,
    // 2 and 3 outputs. At least two slots keep it from being empty when the plug-in has no
    // channels.
    std::vector<float*> pointers(static_cast<size_t>(std::max(ins + outs, 2)), nullptr);
    for (size_t c = 0; c < buffers.size(); ++c)
        pointers[c] = buffers[c].data();
    processBlock(pointers.data(), pointers.data() + ins, kBlockSize);
}

int RenderHost::outputCount() const
{
    return channelCount(effect->numOutputs);
}

qsizetype RenderHost::recordFrames() const
{
    const qsizetype sourceFrames = isSynth() ? kNoteFrames : kNoiseFrames + kSineFrames;
    // The last addend is room for overrun: render() works in whole blocks, and its last one may
    // begin just before the longest tail ends.
    return sourceFrames + qsizetype(Verdict::kTailMaxSeconds * kSampleRate) + kBlockSize;
}

RenderHost::Render RenderHost::render(float* record, int note)
{
    const int ins = channelCount(effect->numInputs);
    const int outs = outputCount();
    const qsizetype stride = recordFrames();
    // Every input gets a buffer of its own, and the pointer arrays are never empty; the outputs
    // are written in place, block after block, into the record.
    std::vector<std::vector<float>> inBuffers(static_cast<size_t>(ins),
                                              std::vector<float>(kBlockSize, 0.0f));
    std::vector<float*> inputs(static_cast<size_t>(std::max(ins, 1)), nullptr);
    std::vector<float*> outputs(static_cast<size_t>(std::max(outs, 1)), nullptr);
    for (int c = 0; c < ins; ++c)
        inputs[size_t(c)] = inBuffers[size_t(c)].data();
    // Channels lie one after another in the record, so channel 1 begins stride floats after
    // channel 0.
    for (int c = 0; c < outs; ++c)
        outputs[size_t(c)] = record + c * stride;

    HostCallback::setSamplePosition(0.0);
    // It lands at the start of the record, where the first measured block overwrites it.
    processBlock(inputs.data(), outputs.data(), kBlockSize); // still the old values: discarded

    const bool synth = isSynth();
    const qsizetype sourceFrames = synth ? kNoteFrames : kNoiseFrames + kSineFrames;
    const qsizetype maxFrames = stride - kBlockSize;
    const qsizetype holdFrames = qsizetype(Verdict::kTailHoldSeconds * kSampleRate);
    const float tailLevel = float(Verdict::fromDbfs(Verdict::kTailEndDbfs));

    Reference reference;
    qsizetype done = 0;
    qsizetype quietFrames = 0;
    std::vector<float*> block(outputs.size(), nullptr);
    // A block starts only below maxFrames, so it ends less than one block beyond it and stays
    // inside the stride.
    while (done < maxFrames) {
        const int frames = kBlockSize;
        for (int i = 0; i < frames && ins > 0; ++i) {
            const float x = reference.at(synth ? sourceFrames : done + i);
            for (int c = 0; c < ins; ++c)
                inBuffers[size_t(c)][size_t(i)] = x;
        }
        if (synth) {
            VstMidiEvent events[2];
            int count = 0;
            if (done == 0)
                events[count++] = noteEvent(0, true, note);
            // The half-open test puts the note's end in exactly one block, even when it falls on a
            // block's first frame. With a rate of 44100 and blocks of 512, for example, that is
            // the block starting at 44032, at offset 68.
            if (done <= kNoteFrames && kNoteFrames < done + frames)
                events[count++] = noteEvent(int(kNoteFrames - done), false, note);
            if (count > 0) {
                VstEvents list{};
                list.numEvents = count;
                for (int e = 0; e < count; ++e)
                    list.events[e] = &events[e];
                // Events go in before the block they belong to; their offsets count from that
                // block's first frame.
                effect->dispatcher(effect, effProcessEvents, 0, 0, &list, 0.0f);
            }
        }
        for (int c = 0; c < outs; ++c)
            block[size_t(c)] = outputs[size_t(c)] + done;
        processBlock(inputs.data(), block.data(), frames);
        // Half the block's swing, not its peak: a plug-in's constant offset (a DC it never loses)
        // is no sound, and would otherwise hold every render to the longest tail.
        float blockSwing = 0.0f;
        for (int c = 0; c < outs; ++c) {
            float low = std::numeric_limits<float>::max(), high = -low;
            for (const float* x = block[size_t(c)]; x < block[size_t(c)] + frames; ++x) {
                // A NaN or infinity counts as sound: half of this made-up swing equals tailLevel,
                // which is not below it, so the block is never quiet.
                if (!std::isfinite(*x)) {
                    low = 0.0f;
                    high = 2.0f * tailLevel;
                    break;
                }
                low = std::min(low, *x);
                high = std::max(high, *x);
            }
            blockSwing = std::max(blockSwing, (high - low) / 2.0f);
        }
        done += frames;
        // Quiet blocks count only past the source, so a slow attack or a pause inside it cannot
        // end the render.
        if (done > sourceFrames) {
            // One louder block sets the count back to zero; the hold time must pass without a
            // break.
            quietFrames = blockSwing < tailLevel ? quietFrames + frames : 0;
            if (quietFrames >= holdFrames)
                break;
        }
    }

    Render result;
    result.frames = done;
    // The outputs pointers still mark the start of each channel, as only those in block moved
    // along.
    result.stats = Verdict::measure(outputs.data(), outs, done);
    result.signalChannels = std::min(outs, 2);
    result.stats.fingerprint = Verdict::fingerprint(outputs.data(), result.signalChannels, done);
    return result;
}

// Linux keeps one directory per thread there, so the count of entries is the count of threads.
int RenderHost::threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}
