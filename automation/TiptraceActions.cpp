/*
 * Carries out one automation request on a session that is already recognised and returns a
 * TiptraceOutcome. The reporting actions (get, check, posall, pos) leave their result on the
 * clipboard through withClipboard. list only flags the outcome and leaves its document to the
 * caller. The pointer actions locate the text and send a mouse action at its point. The front
 * decides the clipboard holding and the click wording.
 */
#include "automation/TiptraceActions.h"

#include "automation/TiptraceSession.h"

namespace {

// Only Click is worded differently per front. It is called only for the pointer actions, so the
// default case serves Move.
const char *pointerVerb(TiptraceAction action, TiptraceFront front)
{
    const bool cli = front == TiptraceFront::CommandLine;
    switch (action) {
    case TiptraceAction::Click:
        return cli ? "已单击" : "已点击";
    case TiptraceAction::Double:
        return "已双击";
    case TiptraceAction::Right:
        return "已右击";
    default:
        return "已移动";
    }
}

// A result that was computed but could not be left on the clipboard is no success: the caller
// would paste something else.
TiptraceOutcome withClipboard(const std::string &data, const std::string &message, TiptraceFront front,
                              const std::string &copiedNote = {})
{
    TiptraceOutcome o;
    o.data = data;
    std::string why;
    const ClipboardHolding holding =
        front == TiptraceFront::CommandLine ? ClipboardHolding::AfterExit : ClipboardHolding::WhileRunning;
    if (!copyTextToClipboard(data, holding, &why)) {
        o.message = "复制到剪贴板失败";
        o.note = "复制到剪贴板失败: " + why;
        o.desktopFailed = true;
        return o;
    }
    // copiedNote is used only on success; on failure the note carries the clipboard's reason
    // instead.
    o.success = true;
    o.message = message;
    o.note = copiedNote;
    return o;
}

// success stays false and desktopFailed stays false: the request itself failed, not the desktop.
TiptraceOutcome failure(const std::string &message)
{
    TiptraceOutcome o;
    o.message = message;
    return o;
}

}  // namespace

TiptraceOutcome performTiptraceAction(const TiptraceSession &session, const TiptraceRequest &r, TiptraceFront front)
{
    switch (r.action) {
    case TiptraceAction::Get:
        // Get is the only action with a copied note, so the command line says when text was
        // copied.
        return withClipboard(session.allText(), "文本已复制到剪贴板", front, "已复制到剪贴板");
    case TiptraceAction::List: {
        TiptraceOutcome o;
        o.success = true;
        o.isList = true;
        o.message = "识别完成";
        return o;
    }
    case TiptraceAction::Check:
        return withClipboard(blocksContain(session.blocks(), r.text) ? "是" : "否", "检查完成", front);
    case TiptraceAction::PosAll: {
        std::string lines;
        // One line per block in the form "text: point", joined by newlines with none at the end.
        // Each block's box is reduced to the point for the requested location.
        for (int i = 0; i < session.blockCount(); ++i) {
            int box[8];
            session.blockBox(i, box);
            if (i > 0)
                lines += '\n';
            lines += session.blocks()[static_cast<size_t>(i)].text + ": " + boxPointText(box, r.location);
        }
        return withClipboard(lines, "坐标已复制到剪贴板", front);
    }
    case TiptraceAction::None:
        return failure("未知 action");
    default:
        break;
    }

    // The searching actions: pos and the four pointer actions.
    int x = 0, y = 0;
    // Nothing is copied and the pointer is not touched when the requested occurrence is not found.
    if (!session.findText(r.text, r.occurrence, r.location, x, y))
        return failure("未找到指定文字");
    const std::string point = pointText(x, y);
    if (r.action == TiptraceAction::Pos)
        return withClipboard(point, "坐标已复制到剪贴板", front);

    TiptraceOutcome o;
    o.data = point;
    std::string why;
    // data keeps the point even when the mouse action fails.
    if (!sendMouseAction(mouseAction(r.action), x, y, &why)) {
        o.message = "鼠标操作失败";
        o.note = "鼠标操作失败: " + why;
        o.desktopFailed = true;
        return o;
    }
    o.success = true;
    // note equals message, so the command line logs the same sentence it answers with.
    o.message = std::string(pointerVerb(r.action, front)) + ": " + r.text + " (" + point + ")";
    o.note = o.message;
    return o;
}
