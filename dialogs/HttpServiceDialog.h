#pragma once
#include <QDialog>

class QCheckBox;
class QSpinBox;

// "网络服务设置": whether the HTTP service runs and on which port. It shows the values it is
// given and hands the edited ones back; whoever opened it starts or stops the service.
class HttpServiceDialog : public QDialog {
    Q_OBJECT
public:
    HttpServiceDialog(bool running, quint16 port, QWidget *parent = nullptr);

    bool serviceEnabled() const;
    quint16 port() const;

private:
    QCheckBox *enable = nullptr;
    QSpinBox *portSpin = nullptr;
};
