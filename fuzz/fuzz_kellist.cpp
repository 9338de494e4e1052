// Raw bytes into the list file parser: it must never crash, every record it keeps must be usable,
// and writing those records and reading them back must give the same records.

#include "fxheader.h"
#include "kelxml.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameRecord(const FxHeaderStruct& a, const FxHeaderStruct& b)
{
    return a.name == b.name && a.fx_id == b.fx_id && a.fx_version == b.fx_version &&
           a.nb_param == b.nb_param && a.chunk == b.chunk && a.fx_path == b.fx_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    KelListContent content = parseKelList(bytes);
    if (content.status != KelListContent::Status::Ok) {
        require(content.records.isEmpty());
        return 0;
    }
    QList<FxHeaderStruct*> records;
    for (FxHeaderStruct& record : content.records) {
        require(isParamCountAcceptable(record.nb_param));
        records.append(&record);
    }

    const KelListContent again = parseKelList(serializeKelList(records));
    require(again.status == KelListContent::Status::Ok && !again.errorMark);
    require(again.records.size() == content.records.size());
    for (qsizetype i = 0; i < again.records.size(); ++i)
        require(sameRecord(again.records.at(i), content.records.at(i)));
    return 0;
}
