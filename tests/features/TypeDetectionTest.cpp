#include "features/TypeDetection.h"
#include "features/DocumentExtractors.h"
#include "features/DocumentTypes.h"
#include "features/FieldExtraction.h"
#include "layout/TableGrid.h"
#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace features;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

OcrBlock block(const char *text, int x, int y)
{
    OcrBlock b;
    b.text = text;
    b.box = {x, y, x + 60, y, x + 60, y + 20, x, y + 20};
    return b;
}

// Two rows of two filled cells.
std::vector<OcrBlock> tableBlocks()
{
    return {block("a", 0, 0), block("b", 200, 0), block("c", 0, 50), block("d", 200, 50)};
}

// A grid of three rows in which only the first holds two filled cells.
std::vector<OcrBlock> sparseBlocks()
{
    return {block("a", 0, 0), block("b", 200, 0), block("c", 0, 50), block("d", 200, 100)};
}

struct Case {
    const char *text;
    const char *type;
};

}  // namespace

// The extractors' table and the types the user can ask for (hotkeys, menus) are the same eight,
// each row complete: a type the user asks for always has its fields, and detection can find it.
TEST(DocumentExtractors, OneCompleteRowForEachTypeTheUserCanAskFor)
{
    QStringList rows, types;
    for (const DocumentExtractor &row : documentExtractors()) {
        SCOPED_TRACE(row.key.toStdString());
        rows << row.key;
        EXPECT_TRUE(!row.words.isEmpty() || row.named || row.hinted);
        ASSERT_NE(row.fields, nullptr);
        EXPECT_FALSE(row.fileName.isEmpty());
        EXPECT_EQ(findExtractor(row.key), &row);
        EXPECT_TRUE(formatStructuredResult(row.key, u("x")).startsWith(row.title + u("\n")));
    }
    for (const ExtractType &type : extractTypes())
        types << type.key;
    rows.sort();
    types.sort();
    EXPECT_EQ(rows, types);
    EXPECT_EQ(findExtractor(u("table")), nullptr);
    EXPECT_EQ(findExtractor(u("text")), nullptr);
}

TEST(TypeDetection, FixturesFormTheIntendedGrids)
{
    EXPECT_EQ(buildTableGrid(tableBlocks()), (QVector<QStringList>{{u("a"), u("b")}, {u("c"), u("d")}}));
    EXPECT_EQ(buildTableGrid(sparseBlocks()),
              (QVector<QStringList>{{u("a"), u("b")}, {u("c"), u("")}, {u(""), u("d")}}));
}

TEST(TypeDetection, KeywordsAndPatterns)
{
    const Case cases[] = {
        {"中华人民共和国居民身份证", "id_card"},
        {"公民身份号码", "id_card"},
        {"110101199003071233", "id_card"},
        {"号码 110101 19900307 1233", "id_card"},  // pattern is searched without white space
        {"身份证号 123", "text"},                  // neither keyword nor a valid-looking number
        {"营业执照\n发票", "business_license"},    // earlier group wins
        {"统一社会信用代码", "business_license"},
        {"法定代表人 王五", "business_license"},
        {"价税合计 100", "invoice"},
        {"购买方", "invoice"},
        {"销售方", "invoice"},
        {"准驾车型 C1", "driver_license"},
        {"初次领证日期", "driver_license"},
        {"车辆识别代号", "vehicle_license"},
        {"发动机号", "vehicle_license"},
        {"行驶证", "vehicle_license"},
        {"运单号", "express"},
        {"寄件人", "express"},
        {"快递", "express"},
        {"招商银行", "bank_card"},
        {"信用卡", "bank_card"},
        {"借记卡", "bank_card"},
        {"京A12345", "plate"},
        {"粤B D12345", "plate"},  // six after the letter, across a blank
        {"京a12345", "text"},     // lower-case letter
        {"发 票", "text"},        // keyword broken by a blank
        {"营业\n执照", "text"},   // keyword broken by a line break
        {"公民身份号码 发票", "id_card"},
        {"", "text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detectDocumentType(u(c.text), {}), u(c.type)) << c.text;
}

TEST(TypeDetection, PlateOnlyInShortTexts)
{
    const QString pad23(23, QChar(0x5B57));                                           // "字"
    EXPECT_EQ(detectDocumentType(u("京A12345") + pad23, {}), u("plate"));             // 30
    EXPECT_EQ(detectDocumentType(u("京A12345") + pad23 + u("字"), {}), u("text"));    // 31
    EXPECT_EQ(detectDocumentType(u("京A12345 ") + pad23 + u("\n"), {}), u("plate"));  // blanks do not count
}

// A number of the citizen-number form also appears on other documents (taxpayer numbers of
// individuals on invoices, the holder's number on a driving licence); the document's own
// words decide there.
TEST(TypeDetection, CitizenNumberDoesNotOverrideOtherDocuments)
{
    const Case cases[] = {
        {"电子发票（普通发票）\n购买方名称 张三\n纳税人识别号 110101199003071233\n价税合计 ￥100.00", "invoice"},
        {"机动车驾驶证\n证号 110101199003071233\n准驾车型 C1", "driver_license"},
        {"招商银行 户名 张三 证件号 110101199003071233", "bank_card"},
        {"姓名 张三\n110101199003071233", "id_card"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detectDocumentType(u(c.text), {}), u(c.type)) << c.text;
}

TEST(TypeDetection, TableFromTheGivenBlocks)
{
    EXPECT_EQ(detectDocumentType(u("a b\nc d"), tableBlocks()), u("table"));
    EXPECT_EQ(detectDocumentType(u("a b\nc\nd"), sparseBlocks()), u("text"));
    EXPECT_EQ(detectDocumentType(u("a b"), {}), u("text"));
    // Keywords come before the grid.
    EXPECT_EQ(detectDocumentType(u("发票"), tableBlocks()), u("invoice"));
}

TEST(SuggestBaseName, ByType)
{
    const struct {
        const char *text;
        const char *fallback;
        const char *name;
    } cases[] = {
        {"姓名 张三\n公民身份号码 110101199003071233", "截图识别", "张三_身份证"},
        {"公民身份号码 110101199003071233", "截图识别", "071233_身份证"},
        {"居民身份证", "截图识别", "身份证"},
        {"京A12345", "截图识别", "京A12345_车牌"},
        {"发票\n价税合计 ￥1234.5", "截图识别", "发票_1234.5"},
        {"发票\n价税合计 1O0.5O", "截图识别", "发票_100.50"},  // digit confusions repaired first
        {"发票", "截图识别", "发票"},
        {"收件人 李四 电话 138 1234 5678", "截图识别", "快递单_13812345678"},
        {"收件人 李四 电话 138-1234-5678", "截图识别", "快递单_13812345678"},
        {"运单", "截图识别", "快递单"},
        {"营业执照\n名称：北京某某科技有限公司\n类型：有限责任公司", "OCR", "北京某某科技有限公司_营业执照"},
        {"营业执照", "OCR", "营业执照"},
        {"招商银行 6225 8801 2345 6783", "截图识别", "银行卡"},
        {"驾驶证", "截图识别", "驾驶证"},
        {"行驶证", "截图识别", "行驶证"},
        {"hello world", "截图识别", "截图识别"},
        {"hello world", "  ", "OCR"},
        {"hello world", "", "OCR"},
        {"hello world", " a/b c ", "a_b_c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(suggestBaseName(u(c.text), {}, u(c.fallback)), u(c.name)) << c.text;
}

TEST(SuggestBaseName, LongCompanyNameIsCutTo32)
{
    const QString company = u("北京市海淀区某某某某某某某某某某某某科技发展有限责任公司");
    ASSERT_GT((company + u("_营业执照")).size(), 32);
    const QString name = suggestBaseName(u("营业执照\n名称 ") + company, {}, u("OCR"));
    EXPECT_EQ(name, (company + u("_营业执照")).left(32));
}

TEST(SuggestBaseName, JudgesTheBlocksItIsGiven)
{
    EXPECT_EQ(suggestBaseName(u("a b\nc d"), tableBlocks(), u("截图识别")), u("表格识别"));
    EXPECT_EQ(suggestBaseName(u("a b\nc d"), {}, u("截图识别")), u("截图识别"));
}
