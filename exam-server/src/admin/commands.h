#pragma once
// exam-server's commands: serving and the administration around it.
#include <string>

#include "admin/command_line.h"

namespace examserver {

// Runs exam-server CMD with its command line (argv[2...]); the process's exit status.
int RunCommand(const std::string& cmd, int argc, char** argv);

// serve_command.cpp
int Serve(const Args& args);
// data_commands.cpp: the candidates, papers, keys and marks, and what is stored
int ImportCandidatesCommand(const Args& args);
int ImportPaperCommand(const Args& args);
int CheckPaperCommand(const Args& args);
int ImportKeyCommand(const Args& args);
int ImportMarksCommand(const Args& args);
int ListCommand(const Args& args);
int ExportCommand(const Args& args);
int MissingBatchesCommand(const Args& args);
// room_commands.cpp: the invigilator's doings from the command line
int InvigilatorPasswordCommand(const Args& args);
int ReopenCommand(const Args& args);
int UnlockCommand(const Args& args);
int LockCommand(const Args& args);
int ExtendCommand(const Args& args);
int MessageCommand(const Args& args);
// cert_command.cpp
int MakeCertCommand(const Args& args);

}  // namespace examserver
