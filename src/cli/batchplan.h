#pragma once

// Which programs a generate run draws and where each goes: the kind, the count, the shard, the
// names. Pure arithmetic and text, so that shards and names can be checked without a plug-in.

#include <QString>
#include <cstdint>

enum class BatchKind
{
    Program,  // one program file
    Bank,     // one bank file of count programs
    Programs, // count program files in a folder
};

class BatchPlan
{
public:
    static constexpr std::uint64_t kMaxPrograms = 1000000;
    static constexpr std::uint64_t kMaxBankPrograms = 10000;

    BatchKind kind = BatchKind::Program;
    std::uint64_t count = 1;
    std::uint64_t shardIndex = 0;
    std::uint64_t shardCount = 1;
    QString prefix;

    static bool parseKind(const QString& text, BatchKind* kind);
    // 0 to 2^64 - 1, decimal digits only.
    static bool parseSeed(const QString& text, std::uint64_t* seed);
    // "K/N" with 0 <= K < N.
    static bool parseShard(const QString& text, std::uint64_t* index, std::uint64_t* count);
    static bool parseCount(const QString& text, std::uint64_t* count);
    static bool isValidPrefix(const QString& prefix);
    // The plug-in's name with every character but ASCII letters, digits, '-' and '_' replaced by
    // '_'; "program" when that leaves nothing.
    static QString defaultPrefix(const QString& pluginName);

    bool isSharded() const { return shardCount > 1; }
    // Program i (from 1) belongs to this shard when (i - 1) mod N = K.
    std::uint64_t first() const { return shardIndex + 1; }
    std::uint64_t step() const { return shardCount; }
    // How many programs this run writes.
    std::uint64_t programsHere() const;
    // P-0000001.fxp, seven digits.
    QString fileName(std::uint64_t program) const;
    // PREFIX.manifest.json, or PREFIX-manifest-K-of-N.json for a shard: runs with other prefixes
    // share a folder.
    QString manifestName() const;
};
