// The auto-search while typing and the word list's handlers.
#include "Face.h"

void TForm1::Edit1Change() {}
void TForm1::CheckBox1Click() {}
void TForm1::WordListClick() {}
void TForm1::WordListDblClick() {}
