/*
 * Builds the batch's text by appending: beginFile() sets the name and kind the next lines use,
 * opened() adds a load error or a PDF heading, and page() adds each picture's or page's text or
 * its error.
 */
#include "mainwindow/flows/BatchTranscript.h"

#include "mainwindow/flows/DocumentWork.h"

void BatchTranscript::beginFile(const QString &name, bool pdf)
{
    name_ = name;
    pdf_ = pdf;
}

void BatchTranscript::opened(bool ok)
{
    // A picture that opened adds nothing yet; its heading comes with its text.
    if (!ok)
        text_ += pdf_ ? QStringLiteral("\n[错误] 无法加载 PDF: %1\n").arg(name_)
                      : QStringLiteral("\n[错误] 无法加载图片: %1\n").arg(name_);
    else if (pdf_)
        text_ += QStringLiteral("\n=== %1 ===\n").arg(name_);
}

void BatchTranscript::page(const PageDone &done)
{
    // A negative page marks a picture rather than a PDF page.
    if (done.page < 0) {
        if (done.status != RecognisedPage::Recognised)
            text_ += QStringLiteral("\n[错误] 识别失败: %1 (%2)\n").arg(name_, done.error);
        else
            text_ += QStringLiteral("\n=== %1 ===\n").arg(name_) + done.text;
        return;
    }
    switch (done.status) {
    // Page indexes are zero-based, so done.page + 1 is the number shown.
    case RecognisedPage::NotRendered:
        text_ += QStringLiteral("\n[错误] 无法渲染第 %1 页\n").arg(done.page + 1);
        return;
    case RecognisedPage::Failed:
        text_ += QStringLiteral("\n[错误] 第 %1 页识别失败 (%2)\n").arg(done.page + 1).arg(done.error);
        return;
    case RecognisedPage::Recognised:
        text_ += QStringLiteral("\n--- 第 %1 页 ---\n").arg(done.page + 1) + done.text;
        return;
    }
}
