/*
 * Returns the first push button under root whose text matches exactly, else null.
 */
#include "benchsupport.h"

#include <QPushButton>

QPushButton *findButton(QWidget *root, const char *text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>()) {
        if (b->text() == QLatin1String(text))
            return b;
    }
    return nullptr;
}
