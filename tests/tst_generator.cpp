/*
 * Checks the password generator against a scripted draw source and against the system random
 * source. ScriptedSource feeds fixed results to makePassword and records the moduli asked for, so
 * the data rows pin down the exact draw sequence per position: a class draw (modulus 2 or 3), a
 * member draw, then a case draw for letters when mixed case is on. The uniformity test compares
 * character counts from real passwords with the expected chances using a chi-square bound. The
 * entropy rows check passwordEntropyBits against closed-form sums.
 */
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <QTest>

#include "drawsource.h"
#include "generator.h"
#include "systemrandom.h"
#include "testsupport.h"

// Needed so QTest::addColumn and QFETCH can carry the vector of draws as test data.
Q_DECLARE_METATYPE(std::vector<std::uint32_t>)

namespace {

// Hands out scripted results reduced by each draw's modulus, and records the
// moduli asked for; runs dry (fails) when the script ends.
class ScriptedSource : public DrawSource
{
public:
    explicit ScriptedSource(std::vector<std::uint32_t> results)
        : results(std::move(results))
    {
    }
    bool draw(std::uint32_t modulus, std::uint32_t &value) override
    {
        // Returns false before recording anything, so moduli lists only the draws that were
        // answered.
        if (used == results.size())
            return false;
        moduli.push_back(modulus);
        // Reducing here lets a row script values larger than the modulus; for example, 30 asked
        // with modulus 26 gives 4.
        value = results[used++] % modulus;
        return true;
    }
    std::vector<std::uint32_t> results;
    std::vector<std::uint32_t> moduli;
    std::size_t used = 0;
};

// Upper quantile of the chi-square distribution (Wilson-Hilferty), at a normal
// quantile of z = 5.33: a false alarm about once in twenty million runs.
double chiSquareLimit(int degrees)
{
    // Worked example: with 35 degrees, c ≈ 0.00635 and the limit comes to about 99.9.
    const double k = degrees;
    const double z = 5.33;
    const double c = 2.0 / (9.0 * k);
    return k * std::pow(1.0 - c + z * std::sqrt(c), 3.0);
}

} // namespace

class TestGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scriptedDraws_data();
    void scriptedDraws();
    void failingSourceLeavesPasswordAlone();
    void systemSourceIsUniform_data();
    void systemSourceIsUniform();
    void systemSourcesDiffer();
    void entropy_data();
    void entropy();
};

void TestGenerator::initTestCase()
{
    TestSupport::failOnQtWarnings();
}

void TestGenerator::scriptedDraws_data()
{
    using Draws = std::vector<std::uint32_t>;
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<bool>("special");
    QTest::addColumn<int>("length");
    QTest::addColumn<Draws>("draws");
    QTest::addColumn<Draws>("moduli");
    QTest::addColumn<QString>("expected");

    // Draw 4 mod 3 is 1, which picks the letter class; 30 mod 26 is 4, which picks 'e'; 3 mod 2 is
    // 1, which makes it upper case. Row 85 differs only in the case draw (8 mod 2 is 0).
    QTest::addRow("both on, upper case E") << true << true << 1 << Draws{4, 30, 3} << Draws{3, 26, 2} << "E";
    QTest::addRow("both on, lower case e") << true << true << 1 << Draws{4, 30, 8} << Draws{3, 26, 2} << "e";
    QTest::addRow("specials only, no case draw") << false << true << 1 << Draws{4, 30} << Draws{3, 26} << "e";
    QTest::addRow("both off, digit zero") << false << false << 1 << Draws{4, 30} << Draws{2, 10} << "0";
    // 5 mod 3 is 2, which picks the special class, and 13 mod 9 is 4, which gives '#'. Without
    // specials (row 89), 5 mod 2 is 1, which picks letters instead, and 13 mod 26 gives 'n'.
    QTest::addRow("specials, number sign") << false << true << 1 << Draws{5, 13} << Draws{3, 9} << "#";
    QTest::addRow("no specials, letter n") << false << false << 1 << Draws{5, 13} << Draws{2, 26} << "n";
    QTest::addRow("mixed, letter N") << true << false << 1 << Draws{5, 13, 1} << Draws{2, 26, 2} << "N";
    QTest::addRow("mixed, letter n") << true << false << 1 << Draws{5, 13, 0} << Draws{2, 26, 2} << "n";
    QTest::addRow("specials, digit seven") << false << true << 1 << Draws{3, 17} << Draws{3, 10} << "7";
    QTest::addRow("last special, underscore") << false << true << 1 << Draws{2, 8} << Draws{3, 9} << "_";
    QTest::addRow("positions in order") << true << true << 3 << Draws{4, 30, 3, 5, 13, 3, 17}
                                        << Draws{3, 26, 2, 3, 9, 3, 10} << "E#7";
    // An empty result still counts as success, and no draw is made at all.
    QTest::addRow("length 0 draws nothing") << true << true << 0 << Draws{} << Draws{} << "";
    QTest::addRow("negative length draws nothing") << true << true << -4 << Draws{} << Draws{} << "";
}

void TestGenerator::scriptedDraws()
{
    QFETCH(bool, mixed);
    QFETCH(bool, special);
    QFETCH(int, length);
    QFETCH(std::vector<std::uint32_t>, draws);
    QFETCH(std::vector<std::uint32_t>, moduli);
    QFETCH(QString, expected);

    ScriptedSource source(draws);
    // The "untouched" start shows that a successful call replaces the whole string, even when the
    // result is empty.
    std::string password = "untouched";
    QVERIFY(makePassword(length, mixed, special, source, password));
    QCOMPARE(QString::fromStdString(password), expected);
    // Every scripted result must be consumed, so an extra or missing draw fails here.
    QCOMPARE(source.used, draws.size());
    QVERIFY(source.moduli == moduli);
}

void TestGenerator::failingSourceLeavesPasswordAlone()
{
    // Runs dry in the middle of the second position.
    ScriptedSource source({4, 30, 3, 5});
    std::string password = "before";
    // With only four results, the first position takes three and the second runs dry after its
    // class draw. The string must keep its old value, so makePassword writes only on success.
    QVERIFY(!makePassword(3, true, true, source, password));
    QCOMPARE(QString::fromStdString(password), QStringLiteral("before"));
}

void TestGenerator::systemSourceIsUniform_data()
{
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<bool>("special");
    QTest::addRow("both off") << false << false;
    QTest::addRow("mixed case") << true << false;
    QTest::addRow("specials") << false << true;
    QTest::addRow("both on") << true << true;
}

// Character frequencies of real passwords against the chances per position:
// each class equally likely, each member of a class equally likely within it.
// Catches a biased reduction (plain remainder of a byte, say) or a wrong class split.
void TestGenerator::systemSourceIsUniform()
{
    QFETCH(bool, mixed);
    QFETCH(bool, special);

    std::map<char, double> chance;
    // Every class gets an equal share: a half with two classes, a third with three. Each member's
    // chance is that share divided by the class size.
    const double classShare = special ? 1.0 / 3 : 1.0 / 2;
    for (char c = '0'; c <= '9'; ++c)
        chance[c] = classShare / 10;
    for (char c = 'a'; c <= 'z'; ++c) {
        chance[c] = classShare / (mixed ? 52 : 26);
        if (mixed)
            chance[static_cast<char>(c - 'a' + 'A')] = classShare / 52;
    }
    if (special) {
        for (const char *s = specialCharacters; *s; ++s)
            chance[*s] = classShare / 9;
    }

    const int length = 99;
    const int passwords = 3000;
    std::map<char, long> seen;
    SystemRandom source;
    for (int i = 0; i < passwords; ++i) {
        std::string password;
        QVERIFY(makePassword(length, mixed, special, source, password));
        QCOMPARE(int(password.size()), length);
        for (char c : password)
            ++seen[c];
    }
    // 99 × 3000 = 297000 characters. In the both-off case, each digit is expected 297000 / 20 =
    // 14850 times.
    const double total = double(length) * passwords;
    double chiSquare = 0;
    for (const auto &[c, count] : seen)
        QVERIFY2(chance.count(c), qPrintable(QStringLiteral("unexpected character '%1'").arg(c)));
    // The loop runs over the expected characters, not the seen ones, so a character that never
    // appears adds its full expected count to the statistic.
    for (const auto &[c, p] : chance) {
        const double expected = total * p;
        const double diff = double(seen[c]) - expected;
        chiSquare += diff * diff / expected;
    }
    // One fewer than the number of categories, since the counts must sum to the total.
    const int degrees = int(chance.size()) - 1;
    QVERIFY2(chiSquare < chiSquareLimit(degrees),
             qPrintable(QStringLiteral("chi-square %1 over %2 degrees of freedom, limit %3")
                            .arg(chiSquare).arg(degrees).arg(chiSquareLimit(degrees))));
}

void TestGenerator::systemSourcesDiffer()
{
    SystemRandom first;
    SystemRandom second;
    std::string a;
    std::string b;
    QVERIFY(makePassword(15, true, false, first, a));
    QVERIFY(makePassword(15, true, false, second, b));
    // Two separately constructed sources must not produce the same 15-character password.
    QVERIFY(a != b);
}

void TestGenerator::entropy_data()
{
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<bool>("special");
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("bits");
    // Per position: -sum p log2 p over the characters' chances.
    const double bothOff = 0.5 * std::log2(20.0) + 0.5 * std::log2(52.0);
    const double mixedOnly = 0.5 * std::log2(20.0) + 0.5 * std::log2(104.0);
    const double specialOnly = (std::log2(30.0) + std::log2(78.0) + std::log2(27.0)) / 3;
    const double bothOn = (std::log2(30.0) + std::log2(156.0) + std::log2(27.0)) / 3;
    QTest::addRow("empty") << true << true << 0 << 0.0;
    QTest::addRow("both off, 15") << false << false << 15 << 15 * bothOff;
    QTest::addRow("mixed, 15") << true << false << 15 << 15 * mixedOnly;
    QTest::addRow("specials, 15") << false << true << 15 << 15 * specialOnly;
    QTest::addRow("both on, 1") << true << true << 1 << bothOn;
    QTest::addRow("both on, 15") << true << true << 15 << 15 * bothOn;
    QTest::addRow("both on, 99") << true << true << 99 << 99 * bothOn;
}

void TestGenerator::entropy()
{
    QFETCH(bool, mixed);
    QFETCH(bool, special);
    QFETCH(int, length);
    QFETCH(double, bits);
    // Compared within 1e-9 rather than exactly, because the sums of logarithms can differ in the
    // last bits.
    QVERIFY(std::abs(passwordEntropyBits(length, mixed, special) - bits) < 1e-9);
}

QTEST_GUILESS_MAIN(TestGenerator)
#include "tst_generator.moc"
