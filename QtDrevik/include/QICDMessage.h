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

    // The message's part of the generated form (empty until the form writer
    // provides it).
    std::string getDefaultUi() override;
};

#endif  // QICDMESSAGE_H
