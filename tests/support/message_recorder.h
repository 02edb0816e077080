#pragma once

// Records every message box a test provokes and answers it, so no test ever
// blocks on a modal box.

#include "platform/message_box.h"

#include <QString>
#include <QStringList>

#include <vector>

class MessageRecorder {
public:
    explicit MessageRecorder(int answer = IDOK)
    {
        SetMessageBoxHandler([this, answer](const QString& text, const QString& caption, unsigned type) {
            texts << text;
            captions << caption;
            types.push_back(type);
            return answer;
        });
    }
    ~MessageRecorder() { SetMessageBoxHandler({}); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Clear()
    {
        texts.clear();
        captions.clear();
        types.clear();
    }

    QStringList texts;
    QStringList captions;
    std::vector<unsigned> types;
};
