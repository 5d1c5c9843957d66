; QUARVEL.COM and GTUSERNU.COM: the DOS side of quarvel-bridge.
;
; Assembled twice by nasm (-f bin), with -DPROGRAM_QUARVEL or -DPROGRAM_GTUSERNUM. The BBS's
; batch file inside a DOS emulator runs it as QUARVEL or GTUSERNUM; it hands the call to
; quarvel-bridge on Linux through files in the folder it was started from (the installation
; folder, which the emulator shows as a Linux folder), shows the Linux program's output as it
; comes and ends with the Linux program's exit code, so that IF ERRORLEVEL works as on DOS.
;
; The files, all named NNNNNNNN.EXT with one request name of 8 letters and digits:
;   .REQ  the request, written here (create-new, so two nodes never share a name):
;           "QUARVEL-BRIDGE 1", the program ("QUARVEL" or "GTUSERNUM"), the current
;           directory ("C:\GT"), the wait limit in seconds, and the command tail exactly as
;           DOS gave it; five lines, each ended by CR LF.
;         quarvel-bridge takes it by deleting it; a request that is still there when the
;         limit is over is deleted here: whichever delete succeeds decides who has it.
;   .OUT  the answer, written by quarvel-bridge: records of a type byte, a length byte and
;         that many bytes: "O" output for standard output, "M" a line of the bridge for the
;         screen (standard error), "H" nothing (the bridge still serves the run), "E" the
;         end, its one byte the exit code. Deleted here once read.
;   .BRK  made here on Ctrl-C or Ctrl-Break: the bridge interrupts the run (SIGINT).
;
; Waiting is done by the idle calls of DOS (INT 28h, INT 2Fh AX=1680h) and HLT until the
; next clock tick, never in a busy loop. No answer within the limit (the variable
; QBRIDGEWAIT, seconds, default 10) ends the program with exit code 255 and a line that says
; so; so does an answer that stops coming for that long. The interrupt vectors changed here
; (1Bh; 23h and 24h come back from the PSP) are put back on every way out.

        cpu     8086
        bits    16
        org     100h

%ifdef PROGRAM_QUARVEL
  %define PROGRAM_NAME 'QUARVEL'
%elifdef PROGRAM_GTUSERNUM
  %define PROGRAM_NAME 'GTUSERNUM'
%else
  %error "define PROGRAM_QUARVEL or PROGRAM_GTUSERNUM"
%endif

DEFAULT_WAIT    equ     10              ; seconds
MAX_WAIT        equ     3600
ERROR_EXISTS    equ     50h             ; DOS error: the file exists
NAME_TRIES      equ     40

start:
        cld
        mov     sp, stack_top
        ; Ctrl-C (INT 23h) and Ctrl-Break (INT 1Bh) only raise a flag; a disk error (INT 24h)
        ; fails the call instead of asking "Abort, Retry, Fail?" on a screen nobody watches.
        mov     ax, 351Bh
        int     21h
        mov     [old1b], bx
        mov     [old1b+2], es
        mov     dx, on_break
        mov     ax, 251Bh
        int     21h
        mov     byte [hooked], 1
        mov     dx, on_break
        mov     ax, 2523h
        int     21h
        mov     dx, on_critical
        mov     ax, 2524h
        int     21h
        push    cs
        pop     es

        call    find_own_folder
        jnc     .folder_ok
        mov     si, msg_no_folder
        call    say_error
        jmp     finish_255
.folder_ok:
        call    read_wait_setting
        call    build_request
        call    write_request
        jc      finish_255
        call    wait_for_answer         ; ends the program

; ---------------------------------------------------------------------------------------
; The end: every way out passes here. AL = exit code.
finish_255:
        mov     al, 255
finish:
        push    ax
        cmp     byte [hooked], 0
        je      .unhooked
        push    ds
        lds     dx, [old1b]
        mov     ax, 251Bh
        int     21h
        pop     ds
.unhooked:
        pop     ax
        mov     ah, 4Ch
        int     21h

on_break:                               ; INT 1Bh and INT 23h: note it and go on
        mov     byte [cs:break_flag], 1
        iret

on_critical:                            ; INT 24h: fail the call
        mov     al, 3
        iret

; ---------------------------------------------------------------------------------------
; The folder this program was started from, from the program path after the environment
; (DOS 3 and later): [folder] = "C:\QUARVEL\", [folder_len] its length. CF on failure.
find_own_folder:
        push    ds
        mov     ax, [2Ch]
        or      ax, ax
        jz      .fail_pop
        mov     ds, ax
        xor     si, si
.scan:  cmp     word [si], 0            ; the environment ends with an empty string
        je      .end_env
        inc     si
        cmp     si, 7FF0h
        jb      .scan
        jmp     .fail_pop
.end_env:
        add     si, 4                   ; the two zeros, then the count word
        mov     di, folder
        xor     bx, bx                  ; just past the last "\" copied
.copy:  lodsb
        or      al, al
        jz      .copied
        cmp     di, folder + FOLDER_MAX - 1
        jae     .fail_pop
        stosb
        cmp     al, '\'
        je      .slash
        cmp     al, '/'
        jne     .copy
.slash: mov     bx, di
        jmp     .copy
.copied:
        pop     ds
        or      bx, bx
        jz      .fail
        sub     bx, folder
        mov     [folder_len], bx
        clc
        ret
.fail_pop:
        pop     ds
.fail:  stc
        ret

; The wait limit from QBRIDGEWAIT (1 to 3600 seconds; anything else gives the default):
; [wait_secs], and [wait_ticks] in clock ticks (18.2 a second).
read_wait_setting:
        mov     word [wait_secs], DEFAULT_WAIT
        push    ds
        mov     ax, [2Ch]
        or      ax, ax
        jz      .done_pop
        mov     ds, ax
        xor     si, si
.entry: cmp     byte [si], 0
        je      .done_pop
        mov     di, var_wait
        mov     cx, var_wait_len
        push    si
        repe    cmpsb                   ; ES:DI (our data) against DS:SI (the environment)
        jne     .skip_pop
        add     sp, 2
        xor     bx, bx                  ; the number
        xor     cx, cx                  ; digits
.digit: lodsb
        cmp     al, '0'
        jb      .number_end
        cmp     al, '9'
        ja      .number_end
        inc     cx
        cmp     cx, 5
        ja      .done_pop               ; too long: the default
        sub     al, '0'
        xor     ah, ah
        push    ax
        mov     ax, 10
        mul     bx
        mov     bx, ax
        pop     ax
        add     bx, ax
        jmp     .digit
.number_end:
        or      al, al
        jnz     .done_pop               ; not a plain number: the default
        or      bx, bx
        jz      .done_pop
        cmp     bx, MAX_WAIT
        ja      .done_pop
        pop     ds
        mov     [wait_secs], bx
        jmp     .ticks
.skip_pop:
        pop     si
.skip:  lodsb                           ; to the next entry
        or      al, al
        jnz     .skip
        cmp     si, 7FF0h
        jb      .entry
.done_pop:
        pop     ds
.ticks: mov     ax, [wait_secs]
        mov     bx, 182
        mul     bx
        mov     bx, 10
        div     bx
        mov     [wait_ticks], ax
        ret

; The request's text into [request], its length into [request_len].
build_request:
        mov     di, request
        mov     si, req_magic
        call    copy_z
        mov     si, program_name
        call    copy_z
        call    put_crlf
        mov     ah, 19h                 ; current drive
        int     21h
        add     al, 'A'
        stosb
        mov     al, ':'
        stosb
        mov     al, '\'
        stosb
        mov     si, di
        mov     ah, 47h                 ; its current directory, without drive and "\"
        xor     dl, dl
        int     21h
        jnc     .dir_ok
        mov     byte [si], 0
.dir_ok:
        mov     si, di
        call    skip_z                  ; DI past the directory
        call    put_crlf
        mov     ax, [wait_secs]
        call    put_decimal
        call    put_crlf
        ; The command tail as DOS gave it: its length at 80h, the text at 81h, ended by CR.
        mov     si, 81h
        xor     ch, ch
        mov     cl, [80h]
        cmp     cl, 127
        jbe     .tail
        mov     cl, 127
.tail:  jcxz    .tail_done
.tail_byte:
        lodsb
        cmp     al, 13
        je      .tail_done
        stosb
        loop    .tail_byte
.tail_done:
        call    put_crlf
        sub     di, request
        mov     [request_len], di
        ret

; Makes the request file under a new name: CF set (and the reason shown) on failure.
write_request:
        call    seed_names
        mov     byte [tries], NAME_TRIES
.again: call    next_name
        mov     si, ext_req
        mov     di, path_req
        call    make_path
        mov     dx, path_req
        xor     cx, cx
        mov     ah, 5Bh                 ; create a new file: fails when the name is taken
        int     21h
        jnc     .made
        cmp     ax, ERROR_EXISTS
        jne     .fail
        dec     byte [tries]
        jnz     .again
.fail:  mov     [dos_error], ax
        mov     si, msg_no_request
        call    say_error_path
        stc
        ret
.made:  mov     bx, ax
        mov     dx, request
        mov     cx, [request_len]
        mov     ah, 40h
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        jc      .write_failed
        cmp     ax, [request_len]
        je      .written
        mov     ax, 27h                 ; the disk is full
.write_failed:
        mov     [dos_error], ax
        mov     dx, path_req
        mov     ah, 41h
        int     21h
        mov     si, msg_no_request
        call    say_error_path
        stc
        ret
.written:
        mov     si, ext_out
        mov     di, path_out
        call    make_path
        mov     si, ext_brk
        mov     di, path_brk
        call    make_path
        clc
        ret

; Names: eight characters of 0-9 and A-Z from the clock ticks, the timer chip's counter,
; the real-time clock and a sum over the environment, so that two nodes started together
; still differ. Create-new above catches a name that is taken.
seed_names:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        mov     dx, [46Eh]
        pop     ds
        mov     [seed_a], ax
        mov     [seed_b], dx
        xor     al, al
        out     43h, al                 ; latch counter 0
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xor     [seed_a], ax
        mov     ah, 2                   ; real-time clock: CH hours, CL minutes, DH seconds
        int     1Ah
        xor     [seed_b], cx
        xor     [seed_b+1], dh
        push    ds
        mov     ax, [2Ch]
        xor     bx, bx
        or      ax, ax
        jz      .summed
        mov     ds, ax
        xor     si, si
        mov     cx, 1000
.sum:   lodsw
        add     bx, ax
        rol     bx, 1
        loop    .sum
.summed:
        pop     ds
        xor     [seed_b], bx
        or      word [seed_a], 1
        or      word [seed_b], 1
        ret

next_name:
        mov     di, name
        mov     cx, 8
.char:  mov     ax, [seed_a]
        call    xorshift
        mov     [seed_a], ax
        mov     bx, ax
        mov     ax, [seed_b]
        call    xorshift
        mov     [seed_b], ax
        xor     ax, bx
        xor     dx, dx
        mov     bx, 36
        div     bx
        mov     al, dl
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   stosb
        loop    .char
        ret

xorshift:                               ; AX: x ^= x << 7; x ^= x >> 9; x ^= x << 8
        mov     dx, ax
        push    cx
        mov     cl, 7
        shl     dx, cl
        xor     ax, dx
        mov     dx, ax
        mov     cl, 9
        shr     dx, cl
        xor     ax, dx
        mov     dx, ax
        mov     cl, 8
        shl     dx, cl
        xor     ax, dx
        pop     cx
        ret

; DI := the folder + the name + the extension at SI, ended by a zero.
make_path:
        push    si
        mov     si, folder
        mov     cx, [folder_len]
        rep     movsb
        mov     si, name
        mov     cx, 8
        rep     movsb
        pop     si
        call    copy_z
        xor     al, al
        stosb
        ret

; ---------------------------------------------------------------------------------------
; Waits for the bridge to take the request, then shows its answer. Never returns.
wait_for_answer:
        call    start_clock
.waiting:
        mov     dx, path_out
        mov     ax, 3D40h               ; open for reading, others may do anything
        int     21h
        jnc     .answered
        call    check_keyboard
        cmp     byte [break_flag], 0
        jne     .cancel
        call    clock_over
        jc      .over
        call    idle
        jmp     .waiting
.cancel:                                ; Ctrl-C before the bridge took it: take it back
        mov     dx, path_req
        mov     ah, 41h
        int     21h
        jc      .taken_meanwhile
        mov     si, msg_cancelled
        call    say_error
        jmp     finish_255
.over:  mov     dx, path_req
        mov     ah, 41h
        int     21h
        jc      .taken_meanwhile
        mov     si, msg_not_running
        call    say_error_folder
        mov     si, msg_how_to_start
        call    say_error_folder
        jmp     finish_255
.taken_meanwhile:                       ; the bridge has it: its answer comes
        mov     byte [taken], 1
        call    start_clock
.taken_wait:
        mov     dx, path_out
        mov     ax, 3D40h
        int     21h
        jnc     .answered
        call    check_keyboard
        call    send_break
        call    clock_over
        jc      .no_answer
        call    idle
        jmp     .taken_wait
.no_answer:
        mov     si, msg_no_answer
        call    say_error
        jmp     give_up
.answered:
        mov     [handle], ax
        call    start_clock
        call    show_answer             ; returns only when the answer stopped coming
        mov     si, msg_stopped
        call    say_error
give_up:
        call    remove_answer
        jmp     finish_255

; Reads the records of the answer as they come. On "E" it ends the program; returns when
; nothing came for the limit (the bridge stopped).
show_answer:
.read:  call    check_keyboard
        call    send_break
        mov     bx, [handle]
        mov     dx, [offset]
        mov     cx, [offset+2]
        mov     ax, 4200h               ; to where the next record starts (a read at the end
        int     21h                     ; of the file would not see what comes after)
        jc      .broken
        mov     bx, [handle]
        mov     dx, buffer
        mov     cx, BUFFER_SIZE
        mov     ah, 3Fh
        int     21h
        jc      .broken
        mov     [got], ax
        mov     si, buffer
.record:
        mov     ax, [got]
        add     ax, buffer
        sub     ax, si                  ; bytes left in the buffer
        cmp     ax, 2
        jb      .more
        xor     ch, ch
        mov     cl, [si+1]
        mov     dx, cx
        add     dx, 2
        cmp     ax, dx
        jb      .more                   ; the record is not all there yet
        mov     al, [si]
        add     si, 2
        cmp     al, 'O'
        je      .output
        cmp     al, 'M'
        je      .message
        cmp     al, 'H'
        je      .next
        cmp     al, 'E'
        je      .end
.broken:
        mov     si, msg_broken
        call    say_error
        jmp     give_up
.output:
        mov     bx, 1
        jmp     .write
.message:
        mov     bx, 2
.write: jcxz    .next
        push    dx
        mov     dx, si
        mov     ah, 40h
        int     21h
        pop     dx
.next:  add     si, cx
        add     [offset], dx
        adc     word [offset+2], 0
        call    start_clock             ; the bridge is there
        jmp     .record
.end:   cmp     cl, 1
        jne     .broken
        mov     al, [si]
        push    ax
        call    remove_answer
        pop     ax
        jmp     finish
.more:  cmp     si, buffer
        jne     .read                   ; records were shown: look again at once
        call    clock_over
        jc      .gone
        call    idle
        jmp     .read
.gone:  ret

; Closes and deletes the answer, and a stop request that is left.
remove_answer:
        mov     bx, [handle]
        or      bx, bx
        jz      .closed
        mov     ah, 3Eh
        int     21h
        mov     word [handle], 0
.closed:
        mov     dx, path_out
        mov     ah, 41h
        int     21h
        mov     dx, path_brk
        mov     ah, 41h
        int     21h
        ret

; On Ctrl-C or Ctrl-Break after the bridge took the request: the stop request file.
send_break:
        cmp     byte [break_flag], 0
        je      .done
        mov     byte [break_flag], 0
        mov     dx, path_brk
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
.done:  ret

; A Ctrl-C or Ctrl-Break waiting in the keyboard buffer raises the flag (and is taken out);
; any other key stays for the BBS.
check_keyboard:
        mov     ah, 1
        int     16h
        jz      .done
        cmp     al, 3
        je      .take
        or      ax, ax
        jnz     .done
.take:  xor     ah, ah
        int     16h
        mov     byte [break_flag], 1
.done:  ret

; The clock: start_clock starts counting ticks; clock_over sets CF once [wait_ticks] passed.
start_clock:
        call    ticks_now
        mov     [last_tick], ax
        mov     word [elapsed], 0
        ret

clock_over:
        call    ticks_now
        mov     bx, ax
        sub     ax, [last_tick]
        mov     [last_tick], bx
        cmp     ax, 1000h               ; the count went back to 0 at midnight
        jb      .add
        mov     ax, 1
.add:   add     [elapsed], ax
        mov     ax, [elapsed]
        cmp     ax, [wait_ticks]
        cmc                             ; CF when elapsed >= limit
        ret

ticks_now:
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        pop     ds
        ret

; Gives the time away until the next clock tick: DOS's idle call for resident programs,
; the release of the time slice where a multitasker offers it, else HLT.
idle:
        int     28h
        mov     ax, 1680h
        int     2Fh
        or      al, al
        jz      .done
        sti
        hlt
.done:  ret

; ---------------------------------------------------------------------------------------
; Output helpers. say_error writes the text at SI (ended by 0, "$" marks where the folder
; goes in say_error_folder, "#" the limit in seconds, "%" the request's path) to standard
; error, which DOS keeps on the screen when standard output is redirected.
say_error_folder:
say_error_path:
say_error:
.next:  lodsb
        or      al, al
        jz      .done
        cmp     al, '$'
        je      .folder
        cmp     al, '#'
        je      .seconds
        cmp     al, '%'
        je      .path
        cmp     al, '&'
        je      .error
        mov     [char], al
        push    si
        mov     dx, char
        mov     cx, 1
        call    write_err
        pop     si
        jmp     .next
.folder:
        push    si
        mov     dx, folder
        mov     cx, [folder_len]
        call    write_err
        pop     si
        jmp     .next
.seconds:
        mov     ax, [wait_secs]
        jmp     .number
.error: mov     ax, [dos_error]
.number:
        push    si
        mov     di, number
        call    put_decimal
        mov     cx, di
        mov     dx, number
        sub     cx, dx
        call    write_err
        pop     si
        jmp     .next
.path:  push    si
        mov     si, path_req
        call    skip_z
        mov     cx, si
        dec     cx
        mov     dx, path_req
        sub     cx, dx
        call    write_err
        pop     si
        jmp     .next
.done:  ret

write_err:
        mov     bx, 2
        mov     ah, 40h
        int     21h
        ret

put_crlf:
        mov     ax, 0A0Dh
        stosw
        ret

; Copies the string at SI (ended by 0) to DI, without the 0.
copy_z:
        lodsb
        or      al, al
        jz      .done
        stosb
        jmp     copy_z
.done:  ret

; SI := past the 0 of the string at SI; DI := the 0 itself.
skip_z:
        lodsb
        or      al, al
        jnz     skip_z
        mov     di, si
        dec     di
        ret

; Writes AX in decimal at DI.
put_decimal:
        mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.put:   pop     ax
        add     al, '0'
        stosb
        loop    .put
        ret

; ---------------------------------------------------------------------------------------
req_magic       db      'QUARVEL-BRIDGE 1', 13, 10, 0
program_name    db      PROGRAM_NAME, 0
var_wait        db      'QBRIDGEWAIT='
var_wait_len    equ     $ - var_wait
ext_req         db      '.REQ', 0
ext_out         db      '.OUT', 0
ext_brk         db      '.BRK', 0
msg_no_folder   db      PROGRAM_NAME, ': cannot tell the folder it was started from (DOS 3 or later is needed)', 13, 10, 0
msg_no_request  db      PROGRAM_NAME, ': cannot write the request %: DOS error &', 13, 10, 0
msg_not_running db      PROGRAM_NAME, ': quarvel-bridge is not running for $ (no answer in # s).', 13, 10, 0
msg_how_to_start db     'Start it on Linux before the emulator: quarvel-bridge FOLDER, where FOLDER', 13, 10
                db      'is the Linux folder shown here as $ (see quarvel-bridge(1)).', 13, 10, 0
msg_cancelled   db      PROGRAM_NAME, ': cancelled before quarvel-bridge took the call.', 13, 10, 0
msg_no_answer   db      PROGRAM_NAME, ': quarvel-bridge took the call but gave no answer in # s.', 13, 10, 0
msg_stopped     db      PROGRAM_NAME, ': quarvel-bridge stopped answering during the run (nothing in # s).', 13, 10, 0
msg_broken      db      PROGRAM_NAME, ': the answer of quarvel-bridge cannot be read; the run is given up.', 13, 10, 0

        align   2
hooked          db      0
break_flag      db      0
taken           db      0
tries           db      0
char            db      0
        align   2
old1b           dd      0
wait_secs       dw      0
wait_ticks      dw      0
folder_len      dw      0
request_len     dw      0
dos_error       dw      0
seed_a          dw      0
seed_b          dw      0
handle          dw      0
offset          dd      0
got             dw      0
last_tick       dw      0
elapsed         dw      0

FOLDER_MAX      equ     80
BUFFER_SIZE     equ     1024
folder          equ     $
name            equ     folder + FOLDER_MAX
number          equ     name + 8
path_req        equ     number + 8
path_out        equ     path_req + FOLDER_MAX + 16
path_brk        equ     path_out + FOLDER_MAX + 16
request         equ     path_brk + FOLDER_MAX + 16
buffer          equ     request + 320
stack_top       equ     buffer + BUFFER_SIZE + 512
