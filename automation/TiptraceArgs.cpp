/*
 * Turns the automation command's argument list into a TiptraceArgs, with no side effects. Each
 * argument is matched first against the action table in either spelling, then against the option
 * words. Options take the following argument as their value. Only the first problem is recorded,
 * but parsing goes on to the end, so later actions and options still fill the struct. After the
 * loop, a missing action and missing search text are checked. The same table maps actions to and
 * from the names used by JSON answers and HTTP routes.
 */
#include "automation/TiptraceArgs.h"

#include "capture/ScreenRegion.h"

#include <cctype>
#include <climits>

namespace {

// One row per action: its two command-line spellings, its value, and its plain name.
struct ActionWord {
    const char *english;
    const char *chinese;
    TiptraceAction action;
    const char *name;
};

// Each action appears in exactly one row, so both lookups below find at most one match.
const ActionWord kActions[] = {
    {"-get", "-获取", TiptraceAction::Get, "get"},          {"-click", "-单击", TiptraceAction::Click, "click"},
    {"-double", "-双击", TiptraceAction::Double, "double"}, {"-right", "-右击", TiptraceAction::Right, "right"},
    {"-move", "-移动", TiptraceAction::Move, "move"},       {"-check", "-检查", TiptraceAction::Check, "check"},
    {"-pos", "-坐标", TiptraceAction::Pos, "pos"},          {"-posall", "-全部坐标", TiptraceAction::PosAll, "posall"},
    {"-list", "-列表", TiptraceAction::List, "list"},
};

// The standard decimal conversion: leading blanks and a sign, then at least one digit; what
// follows the digits is ignored. Values outside int fail.
bool parseLeadingInt(const std::string &text, int &value)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A sign without a digit after it, such as "-" or "+x", fails. "12abc" gives 12.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    long long magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // The magnitude may reach INT_MAX + 1 because that value is INT_MIN once negated. So
        // "-2147483648" passes, while "2147483648" is refused further down. Stopping here also
        // keeps a long digit string from overflowing long long.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

// Compares the whole string exactly, with no prefix match and no case folding.
bool matches(const std::string &arg, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (arg == w)
            return true;
    return false;
}

}  // namespace

// None has no row, so it gets "".
const char *tiptraceActionName(TiptraceAction action)
{
    for (const ActionWord &w : kActions)
        if (w.action == action)
            return w.name;
    return "";
}

// Only the plain names, such as "click", are recognised here, not the dashed command-line words;
// anything else is None.
TiptraceAction tiptraceActionFromName(const std::string &name)
{
    for (const ActionWord &w : kActions)
        if (name == w.name)
            return w.action;
    return TiptraceAction::None;
}

// Get, PosAll, List and None take no text.
bool tiptraceActionTakesText(TiptraceAction action)
{
    switch (action) {
    case TiptraceAction::Click:
    case TiptraceAction::Double:
    case TiptraceAction::Right:
    case TiptraceAction::Move:
    case TiptraceAction::Check:
    case TiptraceAction::Pos:
        return true;
    default:
        return false;
    }
}

TiptraceArgs parseTiptraceArgs(const std::vector<std::string> &args)
{
    TiptraceArgs a;
    // Keeps the first error and its argument; any later problem is dropped.
    auto note = [&a](TiptraceArgsError error, const std::string &arg) {
        if (a.error == TiptraceArgsError::None) {
            a.error = error;
            a.offending = arg;
        }
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // The value of an option is the next argument, whatever it looks like.
        auto takeNext = [&](std::string &target) {
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };

        bool isAction = false;
        for (const ActionWord &w : kActions) {
            if (arg == w.english || arg == w.chinese) {
                a.action = w.action;
                // A missing text at the end leaves text as an earlier action set it; an empty text
                // is caught after the loop.
                if (tiptraceActionTakesText(w.action))
                    takeNext(a.text);
                isAction = true;
                break;
            }
        }
        if (isAction)
            continue;

        if (matches(arg, {"-n", "-第几个"})) {
            std::string value;
            int n = 0;
            // If the value is missing, the empty string is recorded as the offending argument.
            if (!takeNext(value) || !parseLeadingInt(value, n))
                note(TiptraceArgsError::BadOccurrence, value);
            else
                a.occurrence = n;
        } else if (matches(arg, {"-r", "-区域"})) {
            std::string value;
            const bool given = takeNext(value);
            const ParsedRegion region = parseRegion(value);
            if (!given || !region.ok()) {
                // reason is set under the same first-error rule as note, so reason and offending
                // always describe the same argument.
                if (a.error == TiptraceArgsError::None)
                    a.reason = given ? region.message() : "no region given";
                note(TiptraceArgsError::BadRegion, value);
            } else {
                // Both the original text and its four numbers are stored.
                a.region = value;
                a.hasRegion = true;
                a.regionX = region.x();
                a.regionY = region.y();
                a.regionW = region.w();
                a.regionH = region.h();
            }
        } else if (matches(arg, {"-loc", "-位置"})) {
            std::string value;
            // "-loc" with nothing after it is silently ignored.
            if (takeNext(value))
                a.location = parseClickLocation(value);
        } else if (matches(arg, {"-output", "-输出"})) {
            takeNext(a.output);
        } else if (matches(arg, {"-image", "-图片"})) {
            takeNext(a.image);
        } else if (matches(arg, {"-h", "-help", "--help", "-帮助"})) {
            a.help = true;
        } else if (matches(arg, {"--tt", "-tt"})) {
            // The entry removes these; any left over mean nothing here.
        } else if (arg.size() > 1 && arg[0] == '-') {
            note(TiptraceArgsError::UnknownArgument, arg);
        } else {
            a.ignored.push_back(arg);
        }
    }

    // A missing action replaces any earlier error except an unknown argument, and it clears
    // offending. For example, "-n x" alone reports MissingAction, not BadOccurrence.
    if (a.action == TiptraceAction::None && a.error != TiptraceArgsError::UnknownArgument) {
        a.error = TiptraceArgsError::MissingAction;
        a.offending.clear();
    } else if (a.error == TiptraceArgsError::None && tiptraceActionTakesText(a.action) && a.text.empty()) {
        a.error = TiptraceArgsError::EmptyText;
    }
    return a;
}
