#pragma once

// What the chunk writers need of a loaded plug-in: the plug-in layer's host gives it, so that the
// preset format stays below the code that loads plug-ins.
class ChunkPlugin
{
public:
    virtual ~ChunkPlugin() = default;

    virtual int getNumberParams() const = 0;
    virtual int getNumberPrograms() const = 0;
    virtual void setParameter(long index, float value) = 0;
    virtual int setProgram(long program) = 0;
    virtual int setProgramName(const char* name, long program) = 0;
    // Chunk size in bytes with *data set to the plug-in's chunk memory, or a negative size.
    virtual int getProgramChunk(void** data) = 0;
    virtual int getBankChunk(void** data) = 0;
};
