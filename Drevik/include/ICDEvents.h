#ifndef ICDEVENTS_H
#define ICDEVENTS_H

// The numbered ICD events of the whole system. Events carry no payload: every
// consumer of an interface sees every number. 0 is no event and is never
// delivered; any other number without a name below is queued and delivered
// like the others, and nothing reacts to it.

// Bus state and bus reports
inline constexpr unsigned int ICD_EVENT_ONBUSCLOCK = 1001;
inline constexpr unsigned int ICD_EVENT_ONBUSSTARTED = 1002;  // empties the queue
inline constexpr unsigned int ICD_EVENT_ONBUSSTOPPED = 1003;  // empties the queue
// Bus error reports: 1004 plus the severity
inline constexpr unsigned int ICD_EVENT_ONBUSERRORNONE = 1004;
inline constexpr unsigned int ICD_EVENT_ONBUSERRORLOW = 1005;
inline constexpr unsigned int ICD_EVENT_ONBUSERRORMEDIUM = 1006;
inline constexpr unsigned int ICD_EVENT_ONBUSERRORHIGH = 1007;
inline constexpr unsigned int ICD_EVENT_ONERRORINJECTIONSET = 1008;
inline constexpr unsigned int ICD_EVENT_ONERRORINJECTIONRESET = 1009;
inline constexpr unsigned int ICD_EVENT_ONBUSLOGSTARTED = 1010;
inline constexpr unsigned int ICD_EVENT_ONBUSLOGSTOPPED = 1011;
inline constexpr unsigned int ICD_EVENT_BUSRECONFIGURE = 1097;
inline constexpr unsigned int ICD_EVENT_ONBUSCONFIGURED = 1099;

// Field values, transmission, commit and revert
inline constexpr unsigned int ICD_EVENT_ONFIELDCHANGED = 2000;
inline constexpr unsigned int ICD_EVENT_SENDMESSAGES = 2100;
inline constexpr unsigned int ICD_EVENT_ONSENTMESSAGES = 2101;
inline constexpr unsigned int ICD_EVENT_COMMITCHANGES = 2200;
inline constexpr unsigned int ICD_EVENT_ONCHANGESCOMMITTED = 2201;
inline constexpr unsigned int ICD_EVENT_REVERTCHANGES = 2202;
inline constexpr unsigned int ICD_EVENT_ONCHANGESREVERTED = 2203;
inline constexpr unsigned int ICD_EVENT_ONRECEIVEDMESSAGE = 2300;

// Widgets
inline constexpr unsigned int ICD_EVENT_UPDATEUI = 3000;

// Equipment state requests: 4000 plus the request
inline constexpr unsigned int ICD_EVENT_ONRESUMEREQUEST = 4000;
inline constexpr unsigned int ICD_EVENT_ONSTOPREQUEST = 4001;
inline constexpr unsigned int ICD_EVENT_ONSUSPENDREQUEST = 4002;  // queued at the front

// Requests from scripts and the shell
inline constexpr unsigned int ICD_EVENT_STARTBUS = 5000;
inline constexpr unsigned int ICD_EVENT_STOPBUS = 5001;
inline constexpr unsigned int ICD_EVENT_COMMITSYNC = 7000;  // commit fence
inline constexpr unsigned int ICD_EVENT_SENDREQUESTS = 7002;
inline constexpr unsigned int ICD_EVENT_UPDATEINTERFACE = 8000;

#endif  // ICDEVENTS_H
