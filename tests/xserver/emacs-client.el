;;; emacs-client.el --- drives an unmodified emacs for the real-client tests  -*- lexical-binding: t -*-
;; SPDX-License-Identifier: MIT
;; Copyright (c) 2026 The vozid5 developers
;;
;; Loaded with `emacs -Q -l emacs-client.el' in the locale under test.  Works
;; through files in the directory $VOZID5_EMACS_DIR, polled every 50 ms:
;;   title.b5     Big5 text: becomes the frame's title and the PRIMARY
;;                selection emacs owns; emacs then writes `window' (the
;;                frame's X window id, once the title is set)
;;   read-TYPE    a request: emacs asks PRIMARY for the target TYPE
;;                (COMPOUND_TEXT, UTF8_STRING, STRING), and writes what it got
;;                as Big5 to got-TYPE.b5, the charsets of its characters to
;;                got-TYPE.charsets, then removes the request
;;   quit         emacs exits
;; Characters Big5 lacks come out as `?' (encode-coding-string's default).

(defvar vozid5-dir (file-name-as-directory (getenv "VOZID5_EMACS_DIR")))

(defun vozid5-file (name) (expand-file-name name vozid5-dir))

(defun vozid5-read-big5 (name)
  (with-temp-buffer
    (let ((coding-system-for-read 'big5))
      (insert-file-contents (vozid5-file name)))
    (buffer-string)))

(defun vozid5-write-bytes (name bytes)
  (let ((coding-system-for-write 'no-conversion))
    (write-region bytes nil (vozid5-file name) nil 'silent)))

(defun vozid5-set-title ()
  (let ((text (vozid5-read-big5 "title.b5")))
    (delete-file (vozid5-file "title.b5"))
    (setq frame-title-format text icon-title-format text)
    (set-frame-parameter nil 'title text)
    (gui-set-selection 'PRIMARY text)
    (redisplay t)
    (vozid5-write-bytes "window.tmp" (frame-parameter nil 'outer-window-id))
    (rename-file (vozid5-file "window.tmp") (vozid5-file "window") t)))

(defun vozid5-read-selection (type)
  (let* ((request (vozid5-file (concat "read-" type)))
         (data (condition-case err
                   (gui-get-selection 'PRIMARY (intern type))
                 (error (format "(error %S)" err))))
         (text (if (stringp data) (substring-no-properties data) "")))
    (vozid5-write-bytes (concat "got-" type ".charsets")
                        (mapconcat (lambda (c) (symbol-name (char-charset c))) text " "))
    (vozid5-write-bytes (concat "got-" type ".tmp") (encode-coding-string text 'big5))
    (rename-file (vozid5-file (concat "got-" type ".tmp"))
                 (vozid5-file (concat "got-" type ".b5")) t)
    (delete-file request)))

(defun vozid5-poll ()
  (condition-case err
      (progn
        (when (file-exists-p (vozid5-file "title.b5")) (vozid5-set-title))
        (dolist (type '("COMPOUND_TEXT" "UTF8_STRING" "STRING" "TEXT"))
          (when (file-exists-p (vozid5-file (concat "read-" type)))
            (vozid5-read-selection type)))
        (when (file-exists-p (vozid5-file "quit")) (kill-emacs 0)))
    (error (vozid5-write-bytes "error" (format "%S" err)))))

(setq inhibit-startup-screen t)
(run-with-timer 0.05 0.05 #'vozid5-poll)
(vozid5-write-bytes "started" (format "%s %s\n" locale-coding-system (terminal-coding-system)))
