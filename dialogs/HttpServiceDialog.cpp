/*
 * Builds the HTTP service dialog: a note, a checkbox seeded with whether the service runs, a port
 * spin box seeded with the given port, and OK/Cancel buttons relabelled "确认"/"取消". The dialog only
 * holds the edits. The opener reads serviceEnabled() and port() after exec() returns and acts on
 * them.
 */
#include "dialogs/HttpServiceDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Applied to the button box alone, so the rules reach only its two push buttons and leave the
// checkbox and spin box with their default look.
const char kButtonBoxStyle[] =
    "QPushButton { min-width: 74px; min-height: 22px; background: #F0F0F0; border: 1px solid #A9A9A9;"
    " border-radius: 2px; padding: 2px 10px; }"
    "QPushButton:hover { background: #E8E8E8; border-color: #8F8F8F; }"
    "QPushButton:pressed { background: #DCDCDC; }";

}  // namespace

HttpServiceDialog::HttpServiceDialog(bool running, quint16 port, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("网络服务设置"));
    // Without a parent, the dialog keeps the application's default icon.
    if (parent)
        setWindowIcon(parent->windowIcon());
    // Clearing this flag removes the title bar's "?" button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->setSpacing(8);

    auto *info = new QLabel(QStringLiteral("开启后，其他设备可通过 HTTP 访问本机进行 OCR 识别。\n"
                                           "浏览器访问: http://本机IP:端口\n"
                                           "未设置 HTTP 密钥时仅本机可以访问。"),
                            this);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color: #666; font-size: 12px;"));
    layout->addWidget(info);

    enable = new QCheckBox(QStringLiteral("启用 HTTP 服务"), this);
    enable->setObjectName(QStringLiteral("httpEnableCheck"));
    enable->setChecked(running);
    layout->addWidget(enable);

    auto *portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel(QStringLiteral("端口:"), this));
    portSpin = new QSpinBox(this);
    portSpin->setObjectName(QStringLiteral("httpPortSpin"));
    // With this range, every value the spin box can hold fits in quint16, so the cast in port()
    // cannot wrap. Port 0 cannot be chosen.
    portSpin->setRange(1, 65535);
    // QSpinBox clamps a value outside the range, so a given port of 0 shows as 1.
    portSpin->setValue(port);
    portRow->addWidget(portSpin);
    portRow->addStretch();
    layout->addLayout(portRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确认"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->setStyleSheet(QLatin1String(kButtonBoxStyle));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool HttpServiceDialog::serviceEnabled() const
{
    return enable->isChecked();
}

quint16 HttpServiceDialog::port() const
{
    // The range set in the constructor keeps this value between 1 and 65535.
    return static_cast<quint16>(portSpin->value());
}
