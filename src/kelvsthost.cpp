#include "kelvsthost.h"

#include "vst2abi.h"

#include <QLibrary>

intptr_t host(AEffect*, int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}

KelVstHost::KelVstHost() : effect(nullptr), library(new QLibrary) {}
KelVstHost::~KelVstHost()
{
    Close();
    delete library;
}
int KelVstHost::Load(QString)
{
    return LoadLibraryFailed;
}
void KelVstHost::Close() {}
bool KelVstHost::isVstLoaded() const
{
    return false;
}
int KelVstHost::getFxId() const
{
    return 0;
}
int KelVstHost::getFxVersion() const
{
    return 0;
}
int KelVstHost::getNumberParams() const
{
    return 0;
}
int KelVstHost::getNumberPrograms() const
{
    return 0;
}
std::unique_ptr<char[]> KelVstHost::getName()
{
    return nullptr;
}
int KelVstHost::getParamName(int, char*)
{
    return 0;
}
bool KelVstHost::useChunk() const
{
    return false;
}
void KelVstHost::setParameter(long, float) {}
int KelVstHost::getProgramChunk(void**)
{
    return kInvalidChunk;
}
int KelVstHost::getBankChunk(void**)
{
    return kInvalidChunk;
}
int KelVstHost::setProgramName(const char*, long)
{
    return 0;
}
int KelVstHost::setProgram(long)
{
    return 0;
}
int KelVstHost::getChunk(int32_t, void**)
{
    return kInvalidChunk;
}
intptr_t KelVstHost::dispatch(int32_t, int32_t, intptr_t, void*, float)
{
    return 0;
}
