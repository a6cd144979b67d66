/*
 * Tests how recognised identity card text is parsed into fields, and how a structured listing is
 * formatted for each document type. formatStructuredResult trims the raw text, parses it according
 * to the type key, and prints a title and a rule. Then come one label-value line per field, with a
 * placeholder for fields not found, and the trimmed raw text under its own heading. The listing
 * helper rebuilds that exact layout, so each case names only the title and the field lines. Keys
 * without a parser, such as text and table, get the general title and no field lines.
 */
#include "features/FieldExtraction.h"
#include "QtPrint.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace features;

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Title, rule, "label：value" lines, then the raw-text section ending in the trimmed text.
QString listing(const char *title, std::initializer_list<const char *> fields, const QString &raw)
{
    // The rule and the raw-text heading are fixed strings that must match the formatter exactly.
    QStringList lines = {u(title), u("----------------")};
    for (const char *f : fields)
        lines.append(u(f));
    // The empty string adds the blank line before the raw section; with no fields, that blank line
    // follows the rule directly.
    lines << QString() << u("原始识别文本") << u("----------------") << raw;
    return lines.join(QLatin1Char('\n'));
}

// One formatter case. The expected raw section is the input itself, so inputs here carry no
// surrounding blanks.
struct Listing {
    const char *type;
    const char *text;
    const char *title;
    std::initializer_list<const char *> fields;
};

}  // namespace

TEST(ParseIdCard, FullCard)
{
    // A complete card: the birth date gets a zero-padded month and day, and an address split over
    // two lines is joined without a blank.
    const IdCardInfo info = parseIdCard(u("中华人民共和国居民身份证\n姓名 张三\n性别 男 民族 汉\n出生 1990年3月7日\n"
                                          "住址 北京市海淀区中关村\n大街1号院\n公民身份号码 110101199003071233\n"));
    EXPECT_EQ(info.name, u("张三"));
    EXPECT_EQ(info.gender, u("男"));
    EXPECT_EQ(info.ethnicity, u("汉"));
    EXPECT_EQ(info.birthDate, u("1990-03-07"));
    EXPECT_EQ(info.address, u("北京市海淀区中关村大街1号院"));
    EXPECT_EQ(info.idNumber, u("110101199003071233"));
    EXPECT_TRUE(info.idNumberValid);
}

TEST(ParseIdCard, NumberVariants)
{
    // Wrong check character: still the number's birth date and gender.
    IdCardInfo info = parseIdCard(u("公民身份号码 110101199003071234"));
    // The number is kept as read, even though its check fails.
    EXPECT_EQ(info.idNumber, u("110101199003071234"));
    EXPECT_FALSE(info.idNumberValid);
    EXPECT_EQ(info.birthDate, u("1990-03-07"));
    EXPECT_EQ(info.gender, u("男"));

    // Letters read for digits are found by the looser pattern and mapped before the check.
    info = parseIdCard(u("公民身份号码 I1010I199003O71233"));
    EXPECT_EQ(info.idNumber, u("110101199003071233"));
    EXPECT_TRUE(info.idNumberValid);

    // Check character X, lower case on the card.
    info = parseIdCard(u("公民身份号码 11010119900307001x"));
    EXPECT_EQ(info.idNumber, u("11010119900307001X"));

    // A "性别" label overrides the gender of an odd 17th digit.
    info = parseIdCard(u("性别 女\n公民身份号码 110101199003071233"));
    EXPECT_EQ(info.gender, u("女"));
}

TEST(ParseIdCard, Names)
{
    // A name may sit on the line after its label, and it is cut to eight characters, with a middle
    // dot counting as one.
    EXPECT_EQ(parseIdCard(u("姓名\n王五\n性别 男")).name, u("王五"));
    // The pattern fails on the blank before the colon; the line rule reads the next line.
    EXPECT_EQ(parseIdCard(u("姓名 :\n王五\n性别 男")).name, u("王五"));
    EXPECT_EQ(parseIdCard(u("姓名 阿卜杜热合曼买买提江")).name, u("阿卜杜热合曼买买"));
    EXPECT_EQ(parseIdCard(u("姓名 :\n艾力·买买提江阿卜杜热合曼")).name, u("艾力·买买提江阿"));
}

TEST(ParseIdCard, EthnicityStopsBeforeTheNextLabel)
{
    // With no blanks between labels, the ethnicity ends where the next label starts.
    EXPECT_EQ(parseIdCard(u("民族汉出生1990年")).ethnicity, u("汉"));
}

TEST(FormatStructuredResult, IdCard)
{
    const QString raw = u("中华人民共和国居民身份证\n姓名 张三\n性别 男 民族 汉\n出生 1990年3月7日\n"
                          "住址 北京市海淀区中关村\n大街1号院\n公民身份号码 110101199003071233");
    // The input is padded with blanks and newlines, and the raw section shows it trimmed; each
    // type prints its fields in a fixed order.
    EXPECT_EQ(formatStructuredResult(u("id_card"), u("\n  ") + raw + u("\n")),
              listing("身份证信息提取",
                      {"姓名：张三", "身份证号：110101199003071233", "身份证号校验：通过", "性别：男", "民族：汉",
                       "出生日期：1990-03-07", "地址：北京市海淀区中关村大街1号院"},
                      raw));
}

TEST(FormatStructuredResult, IdCardWithWrongCheckCharacter)
{
    const QString raw = u("姓名 张三\n公民身份号码 110101199003071234");
    // A wrong check character gives the failed-check line, and fields absent from the text print
    // the placeholder.
    EXPECT_EQ(formatStructuredResult(u("id_card"), raw),
              listing("身份证信息提取",
                      {"姓名：张三", "身份证号：110101199003071234", "身份证号校验：未通过，请核对原图", "性别：男",
                       "民族：未识别", "出生日期：1990-03-07", "地址：未识别"},
                      raw));
}

TEST(FormatStructuredResult, IdCardWithoutNumber)
{
    // No address part is kept without a number; the address comes from the fallback pattern.
    const QString raw = u("姓名 李四\n性别 女\n住址 上海市黄浦区\n南京东路100号\n公民身份号码");
    // Here the two address lines are joined with a blank, unlike the full card, where the number
    // is present and they are joined directly.
    EXPECT_EQ(formatStructuredResult(u("id_card"), raw),
              listing("身份证信息提取",
                      {"姓名：李四", "身份证号：未识别", "身份证号校验：未识别", "性别：女", "民族：未识别",
                       "出生日期：未识别", "地址：上海市黄浦区 南京东路100号"},
                      raw));
}

TEST(FormatStructuredResult, EveryDocumentType)
{
    // One case per type: card numbers lose their blanks and are Luhn-checked, dates and validity
    // ranges are copied as printed, the amount loses its currency sign, and the plate is taken
    // whole.
    const Listing cases[] = {
        {"bank_card",
         "招商银行\n一卡通\n6225 8801 2345 6783\n银联",
         "银行卡信息提取",
         {"卡号：6225880123456783", "银行名称：招商银行", "卡组织：银联", "卡号校验：通过"}},
        {"driver_license",
         "中华人民共和国机动车驾驶证\n证号 110101199003071233\n姓名 张三\n准驾车型 C1\n"
         "初次领证日期 2010-05-01\n有效期限 2016-05-01至2026-05-01",
         "驾驶证信息提取",
         {"姓名：张三", "证号：110101199003071233", "准驾车型：C1", "有效期：2016-05-01至2026-05-01"}},
        {"vehicle_license",
         "中华人民共和国机动车行驶证\n号牌号码 京A12345 车辆类型 小型轿车\n所有人 张三\n"
         "车辆识别代号 LSVAB4180E2123456\n发动机号码 123456A",
         "行驶证信息提取",
         {"车牌号：京A12345", "车辆类型：小型轿车", "车架号：LSVAB4180E2123456", "发动机号：123456A"}},
        {"business_license",
         "营业执照\n统一社会信用代码 91110108MA01ABCD2X\n名称 北京某某科技有限公司\n"
         "类型 有限责任公司\n法定代表人 王五\n住所 北京市海淀区中关村大街1号",
         "营业执照信息提取",
         {"公司名：北京某某科技有限公司", "统一社会信用代码：91110108MA01ABCD2X", "法人：王五",
          "地址：北京市海淀区中关村大街1号"}},
        {"invoice",
         "北京增值税电子普通发票\n发票代码 011001900111\n发票号码 12345678\n"
         "开票日期 2023年05月06日\n购买方名称 北京甲公司\n销售方名称 上海乙公司\n价税合计 ￥1130.00",
         "发票信息提取",
         {"发票代码：011001900111", "发票号码：12345678", "金额：1130.00", "日期：2023年05月06日", "购买方：北京甲公司",
          "销售方：上海乙公司"}},
        // The name loses digits, letters and the words of the labels; its blanks stay.
        {"express",
         "顺丰速运 运单号 SF1234567890123\n收件人 李四 电话 13812345678\n"
         "收件地址 广东省深圳市南山区科技园\n寄件人 王五 手机 13900001111",
         "快递单信息提取",
         {"姓名：李四  ", "手机号：13812345678", "地址：广东省深圳市南山区科技园", "单号：SF1234567890123"}},
        {"plate", "京A12345", "车牌识别", {"车牌号：京A12345"}},
        {"text", "hello\nworld", "智能信息提取", {}},
        {"table", "a b\nc d", "智能信息提取", {}},
    };
    for (const Listing &c : cases) {
        // The type key is streamed on failure to name the failing case.
        EXPECT_EQ(formatStructuredResult(u(c.type), u(c.text)), listing(c.title, c.fields, u(c.text))) << c.type;
    }
}

TEST(FormatStructuredResult, FallbacksAndChecks)
{
    // Probes fallbacks: a validity with dots is copied as printed, an engine number takes the rest
    // of its line, a company name is found without a label, and a tracking number is found without
    // its label.
    const Listing cases[] = {
        // More than 19 digits captured: the first run of 13 to 19 digits instead.
        {"bank_card",
         "卡号 6225 8801 2345 6783 1234 5",
         "银行卡信息提取",
         {"卡号：6225880123456783123", "银行名称：未识别", "卡组织：银联", "卡号校验：未通过，请核对原图"}},
        // Network words are tested before "银联".
        {"bank_card",
         "VISA 银联 4111 1111 1111 1111",
         "银行卡信息提取",
         {"卡号：4111111111111111", "银行名称：未识别", "卡组织：VISA", "卡号校验：通过"}},
        {"bank_card",
         "Card No. 5500 0000 0000 0004 MasterCard",
         "银行卡信息提取",
         {"卡号：5500000000000004", "银行名称：未识别", "卡组织：Mastercard", "卡号校验：通过"}},
        {"bank_card",
         "中国建设银行 6225 8801 2345 6784",
         "银行卡信息提取",
         {"卡号：6225880123456784", "银行名称：中国建设银行", "卡组织：银联", "卡号校验：未通过，请核对原图"}},
        // Twelve digits in groups are read; as one run of twelve they are not.
        {"bank_card",
         "卡号 0799 2739 8713",
         "银行卡信息提取",
         {"卡号：079927398713", "银行名称：未识别", "卡组织：未识别", "卡号校验：通过"}},
        {"bank_card",
         "卡号 079927398713",
         "银行卡信息提取",
         {"卡号：未识别", "银行名称：未识别", "卡组织：未识别", "卡号校验：未识别"}},
        {"driver_license",
         "驾驶证\n有效期限 2026.05.01",
         "驾驶证信息提取",
         {"姓名：未识别", "证号：未识别", "准驾车型：未识别", "有效期：2026.05.01"}},
        {"vehicle_license",
         "发动机:AB12-34CD 行驶证",
         "行驶证信息提取",
         {"车牌号：未识别", "车辆类型：未识别", "车架号：未识别", "发动机号：AB12-34CD 行驶证"}},
        {"business_license",
         "上海某某贸易有限公司\n营业执照",
         "营业执照信息提取",
         {"公司名：上海某某贸易有限公司", "统一社会信用代码：未识别", "法人：未识别", "地址：未识别"}},
        {"express",
         "快递 YT1234567890",
         "快递单信息提取",
         {"姓名：未识别", "手机号：未识别", "地址：未识别", "单号：YT1234567890"}},
        // A blank after the province character: the letters and digits without it.
        {"plate", "京 A12345", "车牌识别", {"车牌号：A12345"}},
    };
    for (const Listing &c : cases) {
        // Several cases share a type key, so the input text is streamed on failure instead.
        EXPECT_EQ(formatStructuredResult(u(c.type), u(c.text)), listing(c.title, c.fields, u(c.text))) << c.text;
    }
}

TEST(FormatStructuredResult, BlankTextGivesEveryFieldUnrecognised)
{
    // Blank or null text gives every field the placeholder and an empty raw section, since the
    // trimmed input is empty.
    EXPECT_EQ(formatStructuredResult(u("invoice"), u("  \n ")),
              listing("发票信息提取",
                      {"发票代码：未识别", "发票号码：未识别", "金额：未识别", "日期：未识别", "购买方：未识别",
                       "销售方：未识别"},
                      QString()));
    EXPECT_EQ(formatStructuredResult(u("id_card"), QString()),
              listing("身份证信息提取",
                      {"姓名：未识别", "身份证号：未识别", "身份证号校验：未识别", "性别：未识别", "民族：未识别",
                       "出生日期：未识别", "地址：未识别"},
                      QString()));
}
