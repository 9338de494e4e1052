/*
 * Feeds FxHeader records through receiveParameters() and checks both what it copies and what it
 * announces. A QSignalSpy on the bool form of headerIsValid catches the verdict, which depends on
 * the name, the id and the parameter count. The table test sends one record per row to a new
 * header, while the second test sends the same record twice to one header. That second test also
 * pins the header's starting strings and the order of its signals and slot in the meta-object.
 */
#include "fxheader.h"
#include <QtTest>

#include <QSignalSpy>

class TestFxHeader : public QObject
{
    Q_OBJECT
private slots:
    void validity_data();
    void validity();
    void emitsOnEveryReceipt();
};

// Each failing row spoils a single field of an otherwise good record, so a wrong verdict points at
// the check for that field.
void TestFxHeader::validity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << "Synth"
                              << "ABCD" << 8 << true;
    QTest::newRow("one-character id") << "Synth"
                                      << "A" << 1 << true;
    QTest::newRow("empty name") << ""
                                << "ABCD" << 8 << false;
    QTest::newRow("empty id") << "Synth"
                              << "" << 8 << false;
    // The string is two characters long, so a test for an empty string would let it pass, yet read
    // as a C string it has no text.
    QTest::newRow("NUL first in name") << QString(QChar(u'\0')) + "x"
                                       << "ABCD" << 8 << false;
    QTest::newRow("NUL first in id") << "Synth" << QString(QChar(u'\0')) + "BCD" << 8 << false;
    QTest::newRow("no parameters") << "Synth"
                                   << "ABCD" << 0 << false;
    QTest::newRow("negative count") << "Synth"
                                    << "ABCD" << -1 << false;
    // The bound itself is allowed: kMaxParamCount passes and one more is refused.
    QTest::newRow("at the bound") << "Synth"
                                  << "ABCD" << kMaxParamCount << true;
    QTest::newRow("above the bound") << "Synth"
                                     << "ABCD" << kMaxParamCount + 1 << false;
}

void TestFxHeader::validity()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(int, count);
    QFETCH(bool, valid);

    FxHeader header;
    // The signal has two forms, so its plain address would be ambiguous; qOverload picks the one
    // that carries the verdict.
    QSignalSpy spy(&header, qOverload<bool>(&FxHeader::headerIsValid));
    FxHeaderStruct record;
    record.name = name;
    record.fx_id = id;
    record.nb_param = count;
    record.fx_version = 7;
    record.chunk = true; // a chunk header with an empty path is still judged on the three fields
    header.receiveParameters(&record);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), valid);
    // The copy is made whether or not the header is valid.
    QCOMPARE(header.name, name);
    QCOMPARE(header.fx_id, id);
    QCOMPARE(header.nb_param, count);
    QCOMPARE(header.fx_version, 7);
    QCOMPARE(header.chunk, true);
}

void TestFxHeader::emitsOnEveryReceipt()
{
    FxHeader header;
    // QString compares a null string equal to an empty one, so the isNull() checks are needed to
    // prove that these start as empty but not null.
    QCOMPARE(header.name, QString(""));
    QVERIFY(!header.name.isNull());
    QVERIFY(!header.fx_path.isNull());
    QSignalSpy spy(&header, qOverload<bool>(&FxHeader::headerIsValid));
    FxHeaderStruct record{"Synth", "ABCD", 1, 4, false, ""};
    header.receiveParameters(&record);
    // An unchanged record must be announced again, not swallowed as a repeat.
    header.receiveParameters(&record);
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.at(0).at(0).toBool() && spy.at(1).at(0).toBool());

    // The meta-object lists the two forms of the signal before the slot.
    const QMetaObject* meta = header.metaObject();
    // methodOffset() skips the methods inherited from QObject, so the indexes count from
    // FxHeader's own first one. A signal declared ahead of headerIsValid would shift all three.
    const int first = meta->methodOffset();
    QCOMPARE(meta->method(first).methodSignature(), QByteArray("headerIsValid(bool)"));
    QCOMPARE(meta->method(first + 1).methodSignature(), QByteArray("headerIsValid()"));
    QCOMPARE(meta->method(first + 2).methodSignature(),
             QByteArray("receiveParameters(FxHeaderStruct*)"));
}

QTEST_GUILESS_MAIN(TestFxHeader)
#include "tst_fxheader.moc"
