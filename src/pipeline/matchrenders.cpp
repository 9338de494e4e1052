/*
 * Turns the worker's renders into sounds a search can compare: of calls comparable once per
 * render, which refuses a bad or empty one and mixes the rest down through monoOf.
 */
#include "matchrenders.h"

#include "generationrun.h"

#include <algorithm>

std::vector<float> MatchRenders::monoOf(const WorkerClient::Program& render)
{
    const int channels = std::max(1, render.channels);
    const qsizetype frames = render.signal.size() / channels;
    std::vector<float> mono(size_t(frames), 0.0f);
    // The signal holds one channel after another, so with 2 channels and 100 frames, frame 5
    // averages samples 5 and 105.
    for (int c = 0; c < channels; ++c)
        for (qsizetype i = 0; i < frames; ++i)
            mono[size_t(i)] += render.signal.at(c * frames + i) / float(channels);
    return mono;
}

std::optional<MatchSearch::Rendered> MatchRenders::comparable(const WorkerClient::Program& render)
{
    if (GenerationRun::isBad(render) || render.signal.isEmpty())
        return std::nullopt;
    MatchSearch::Rendered rendered;
    rendered.sound = monoOf(render);
    if (render.hasFeatures)
        rendered.traits = SoundDistance::traitsOf(render.features);
    return rendered;
}

std::vector<std::optional<MatchSearch::Rendered>>
MatchRenders::of(const QList<WorkerClient::Program>& renders, qsizetype count)
{
    // Slots start empty, so a short list of renders leaves the rest as failures.
    std::vector<std::optional<MatchSearch::Rendered>> sounds(size_t(std::max<qsizetype>(0, count)));
    for (qsizetype i = 0; i < renders.size() && i < count; ++i)
        sounds[size_t(i)] = comparable(renders.at(i));
    return sounds;
}
