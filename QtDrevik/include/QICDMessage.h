#ifndef QICDMESSAGE_H
#define QICDMESSAGE_H

#include <string>

#include "ICDMessage.h"

// A message of the Qt layer: the core message, named for the widgets of its
// form ("___MESSAGEID____<id>_"), answering its part of the default form.
class QICDMessage : public ICDMessage {
public:
    QICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic, bool isRequest);
    ~QICDMessage() override;

    // The message's frame in the generated form: its grid of name label,
    // field cell and unit label.
    std::string getDefaultUi() override;

    // A grid item at (row, column) holding a label `name` that shows `text`.
    // Reads nothing of the message.
    static std::string ui_label(std::string name, std::string text, unsigned long long row,
                                unsigned long long column);
};

#endif  // QICDMESSAGE_H
