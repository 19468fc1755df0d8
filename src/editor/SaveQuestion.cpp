#include "editor/SaveQuestion.h"

#include "bank/QuestionFile.h"
#include "editor/EditAborted.h"
#include "shell/Program.h"
#include "shell/Steps.h"

namespace questioneer {

Next saveQuestion(Program& p, QuestionRecord& record) {
    p.console.clearScreen();
    // A slow disk shows the cleared screen, not the question as if it could
    // still be typed.
    p.console.present();
    // Stays armed after the save, until a later screen arms its own.
    p.trap.armHandler(Next{editAborted});
    appendQuestion(p.files, p.bankName, record, kBankAppendNumber);
    record = {};
    return Next{runQuestionEditor};
}

}  // namespace questioneer
