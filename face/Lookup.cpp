// The lookup: Enter and "Ввод" answer a single word or a phrase; the article link.
#include "Face.h"

void TForm1::InBtnClick() {}
void TForm1::Edit1KeyPress(char) {}
void TForm1::HtmBtnClick() {}
void TForm1::FindArticleLink(std::string_view) {}
