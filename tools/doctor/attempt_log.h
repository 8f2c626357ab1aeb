#pragma once
// Collects the attempts of the Open sequence as the sequence itself reports
// them (client/win/open_attempts.h), while an Open runs.
#include <vector>

#include "doctor_report.h"

namespace doctor {

class AttemptLog {
 public:
  AttemptLog();   // starts listening to the Open sequence
  ~AttemptLog();  // stops
  AttemptLog(const AttemptLog&) = delete;
  AttemptLog& operator=(const AttemptLog&) = delete;

  const std::vector<AttemptFinding>& attempts() const { return attempts_; }
  bool any_connected() const;

 private:
  std::vector<AttemptFinding> attempts_;
  friend struct AttemptLogAccess;
};

}  // namespace doctor
