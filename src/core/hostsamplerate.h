#pragma once

// The one rate of every plug-in this program runs, in the window and in the worker, and so of
// every render, verdict and preview file.
constexpr int kHostSampleRate = 48000;
