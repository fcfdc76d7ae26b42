#include "workspace/StudyForm.h"

StudyForm::StudyForm(QWidget *parent) : QWidget(parent) {}

bool StudyForm::HasUnsentImages() const {
    return Tag != QLatin1String("Send") && ViewerImageCount() >= 1;
}
