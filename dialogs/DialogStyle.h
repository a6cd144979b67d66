#pragma once
#include <QString>

// The light blue sheet shared by the settings and history dialogs.
QString dialogStyleSheet();
