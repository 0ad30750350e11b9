#ifndef QICDABSTRACTFACTORY_H
#define QICDABSTRACTFACTORY_H

#include "ICDAbstractFactory.h"

// The factory the main program hands to the description reader: every
// message and field it makes is the Qt-aware kind (QICDMessage,
// QICDEnumMessageField, QICDBooleanMessageField, QICDStringMessageField,
// QICDNumericMessageField<T>), built from exactly the arguments given. It
// holds no state, checks nothing and never returns null.
class QICDAbstractFactory : public ICDAbstractFactory {
public:
    ICDMessage* new_ICDMessage(unsigned int id, std::string name, unsigned long long bits, bool periodic,
                               bool isRequest) override;
    ICDGenericMessageField* new_ICDEnumMessageField(unsigned int start, unsigned int width,
                                                    std::string name,
                                                    std::map<std::string, unsigned int>& values,
                                                    bool readOnly) override;
    ICDGenericMessageField* new_ICDBooleanMessageField(unsigned int start, std::string name,
                                                       bool readOnly) override;
    ICDGenericMessageField* new_ICDStringMessageField(unsigned int start, unsigned int width,
                                                      std::string name, bool readOnly) override;
    ICDGenericMessageField* new_ICDIntegerMessageField(unsigned int start, unsigned int width,
                                                       std::string name, int min, int max, int weight,
                                                       int offset, bool readOnly) override;
    ICDGenericMessageField* new_ICDUnsignedIntegerMessageField(unsigned int start, unsigned int width,
                                                               std::string name, unsigned int min,
                                                               unsigned int max, unsigned int weight,
                                                               unsigned int offset,
                                                               bool readOnly) override;
    ICDGenericMessageField* new_ICDShortMessageField(unsigned int start, unsigned int width,
                                                     std::string name, short min, short max,
                                                     short weight, short offset, bool readOnly) override;
    ICDGenericMessageField* new_ICDUnsignedShortMessageField(unsigned int start, unsigned int width,
                                                             std::string name, unsigned short min,
                                                             unsigned short max, unsigned short weight,
                                                             unsigned short offset,
                                                             bool readOnly) override;
    ICDGenericMessageField* new_ICDLongMessageField(unsigned int start, unsigned int width,
                                                    std::string name, long min, long max, long weight,
                                                    long offset, bool readOnly) override;
    ICDGenericMessageField* new_ICDUnsignedLongMessageField(unsigned int start, unsigned int width,
                                                            std::string name, unsigned long min,
                                                            unsigned long max, unsigned long weight,
                                                            unsigned long offset,
                                                            bool readOnly) override;
    ICDGenericMessageField* new_ICDLongLongMessageField(unsigned int start, unsigned int width,
                                                        std::string name, long long min, long long max,
                                                        long long weight, long long offset,
                                                        bool readOnly) override;
    ICDGenericMessageField* new_ICDUnsignedLongLongMessageField(
        unsigned int start, unsigned int width, std::string name, unsigned long long min,
        unsigned long long max, unsigned long long weight, unsigned long long offset,
        bool readOnly) override;
    ICDGenericMessageField* new_ICDFloatMessageField(unsigned int start, unsigned int width,
                                                     std::string name, float min, float max,
                                                     float weight, float offset, bool readOnly) override;
    ICDGenericMessageField* new_ICDDoubleMessageField(unsigned int start, unsigned int width,
                                                      std::string name, double min, double max,
                                                      double weight, double offset,
                                                      bool readOnly) override;
};

#endif  // QICDABSTRACTFACTORY_H
