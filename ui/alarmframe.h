// The alarm window: the six alarms with their lights, texts and Dismiss buttons, and the page that edits their limits.
#ifndef NAUTIVA_UI_ALARMFRAME_H
#define NAUTIVA_UI_ALARMFRAME_H

#include <wx/event.h>
#include <wx/spinctrl.h>

#include "uirules/alarmsound.h"
#include "uirules/alarmview.h"
#include "ui/toolframe.h"

struct ship_st;
struct nmea_conf_st;

// The PCM device the alarm sounds play on when the settings name none.
#define ALARM_SOUND_DEVICE "default"

// Formats a value for a text field ("%.2f" below 2, "%.1f" below 10, else "%.0f").
void auxDouble2String(double value, wxString &out);

class alarmFrame : public mxToolFrame {
  wxDECLARE_EVENT_TABLE();

 public:
  alarmFrame() { Init(); }
  ~alarmFrame() override;
  void Init();

  // The tick step, own-ship mutex held by the caller: lights, texts, sounds, raising.
  void processAlarms(ship_st *ship);
  // Every light off, every symbol drawn.
  void InitAlarmViews();
  // Every settings control from the alarm settings.
  void InitValues();
  // Loads the two sounds from "<folder>/audio"; 0, RC_BAD_ARGUMENT for a null folder, RC_NO_MEMORY.
  int InitSoundPath(const char *folder);
  // The PCM device of the sounds (null or "": none); takes effect for the next sound.
  void SetSoundDevice(const char *device);
  void ShowAlarms();
  void SetOnTop(bool on, bool fromCheckBox);
  // Redraws the six symbols; palette 0-3 chooses the instrument palette (another value keeps it).
  void SetInfoIcons(int palette = -1);
  void updateAnchor();
  void updateUnits() { updateAnchor(); }
  void GetUnits();

  void SetArrivalLight(int state) { SetLight(ALARM_V_ARRIVAL, state); }
  void SetDepthLight(int state) { SetLight(ALARM_V_DEPTH, state); }
  void SetAnchorLight(int state) { SetLight(ALARM_V_ANCHOR, state); }
  void SetXTELight(int state) { SetLight(ALARM_V_XTE, state); }
  void SetCPALight(int state) { SetLight(ALARM_V_CPA, state); }
  void SetDataLight(int state) { SetLight(ALARM_V_DATA, state); }

  // The display state (for tests: which picture each light shows).
  const alarm_view_st &View() const { return view; }
  alarm_player_st *Player() { return &player; }
  static bool ShowToolTips() { return true; }

 protected:
  void CreateControls() override;

 private:
  void SetLight(int k, int state);
  void ApplyView();
  void SetIcon(int k);
  void ShowField(int field);
  void ShowFieldsOfUnit(int unit);
  void SetAnchorPos();
  void SetIgnoreMMSI();
  void SetChange(int32_t bits);
  nmea_conf_st *Conf() const;
  ship_st *Ship() const;
  int KindOfIcon(int id) const;

  // Handlers.
  void OnDismiss(wxCommandEvent &event);
  void OnFieldText(wxCommandEvent &event);
  void OnUnitSelected(wxCommandEvent &event);
  void OnLafChoice(wxCommandEvent &event);
  void OnLimSndofftFromSelected(wxCommandEvent &event);
  void OnAlarmCheck(wxCommandEvent &event);
  void OnLimAnchorAlarmClick(wxCommandEvent &event);
  void OnLimAnchorSetClick(wxCommandEvent &event);
  void OnLimTcpaUpdated(wxSpinEvent &event);
  void OnLimIgnoreMMSITextUpdated(wxCommandEvent &event);
  void OnAlarmsOntopClick(wxCommandEvent &event);
  void OnCloseClick(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnKeyDown(wxKeyEvent &event);

  alarm_view_st view;
  alarm_player_st player;
  int palette;
  bool playerUp;
};

#endif
