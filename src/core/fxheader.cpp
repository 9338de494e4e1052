#include "fxheader.h"

namespace {

// A text counts as empty when its 8-bit form would be: no characters, or a NUL first.
bool isBlank(const QString& text)
{
    return text.isEmpty() || text.at(0) == QChar(u'\0');
}

} // namespace

FxHeader::FxHeader()
{
    name = fx_id = fx_path = QLatin1String("");
}

FxHeader::~FxHeader() = default;

void FxHeader::receiveParameters(FxHeaderStruct* dat)
{
    static_cast<FxHeaderStruct&>(*this) = *dat;

    const bool valid =
        !isBlank(name) && !isBlank(fx_id) && nb_param != 0 && isParamCountAcceptable(nb_param);
    emit headerIsValid(valid);
}
