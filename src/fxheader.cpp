#include "fxheader.h"

namespace {

// A text counts as empty when its 8-bit form would be: no characters, or a NUL first.
bool isBlank(const QString& text)
{
    return text.isEmpty() || text.at(0) == QChar(u'\0');
}

} // namespace

FxHeader::FxHeader()
    : name(QLatin1String("")), fx_id(QLatin1String("")), fx_version(0), nb_param(0), chunk(false),
      fx_path(QLatin1String(""))
{
}

FxHeader::~FxHeader() = default;

void FxHeader::receiveParameters(FxHeaderStruct* dat)
{
    name = dat->name;
    fx_id = dat->fx_id;
    fx_version = dat->fx_version;
    nb_param = dat->nb_param;
    chunk = dat->chunk;
    fx_path = dat->fx_path;

    const bool valid =
        !isBlank(name) && !isBlank(fx_id) && nb_param != 0 && isParamCountAcceptable(nb_param);
    emit headerIsValid(valid);
}
